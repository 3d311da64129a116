/*
 * Derives the longest phoneme chunk from the bucket table once, on first call: 256 - 1 = 255.
 */
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Constants.hpp"

#include <algorithm>

namespace halvenmoor {

int StyleTTS2Constants::maxPhonemeChunkChars() {
    static const int value = *std::max_element(bucketTokenSizes.begin(), bucketTokenSizes.end()) - 1;
    return value;
}

} // namespace halvenmoor
