/*
 * Looks up language codes and fills the dimension sets from the constants, with Nano's two buckets
 * taken from the output capacity instead.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxConstants.hpp"

#include <algorithm>

namespace halvenmoor {

bool ChatterboxConstants::isSupportedLanguage(std::string_view code) {
    return std::binary_search(supportedLanguages.begin(), supportedLanguages.end(), code);
}

ChatterboxDimensions ChatterboxDimensions::multilingual() {
    namespace C = ChatterboxConstants;
    // Values go by position, so their order must match the struct's fields.
    return {C::hiddenSize, C::textVocabSize, C::prefillLength, C::maxContext, C::layerCount, C::kvHeads,
            C::headDim,    2,                C::maxNewTokens,  C::flowTokenBucket, C::melFrameBucket};
}

ChatterboxDimensions ChatterboxDimensions::nano(ChatterboxNanoOutputCapacity capacity) {
    namespace C = ChatterboxNanoConstants;
    // Without the halvenmoor qualifier the two bucket names would find this struct's own fields,
    // not the free functions.
    return {C::hiddenSize, C::textVocabSize, C::prefillLength, C::maxContext, C::layerCount, C::kvHeads,
            C::headDim,    1,                C::maxNewTokens,  halvenmoor::flowTokenBucket(capacity), halvenmoor::melFrameBucket(capacity)};
}

} // namespace halvenmoor
