// Fuzz target: the Mandarin front end's asset files and input text. The same bytes are read as a
// pinyin table (singles and phrases), as the three jieba HMM tables (start, transitions, the rest
// as emissions), as a custom lexicon, as a polyphone catalog and as text to pronounce. Each reader
// refuses with its own error or gives tables that write and read back as themselves; the
// pipeline gives phonemes or its input-processing error.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinCustomLexicon.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2pw.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinJiebaHmm.hpp"

namespace {

void requireInputProcessingError(const halvenmoor::KokoroAneError& error) {
    if (error.kind() != halvenmoor::KokoroAneError::Kind::inputProcessingFailed)
        throw std::logic_error("the Mandarin front end failed with another error than inputProcessingFailed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using halvenmoor::MandarinPinyinDict;
    MandarinPinyinDict::SingleTable singles;
    MandarinPinyinDict::PhraseTable phrases;
    try {
        singles = MandarinPinyinDict::parseSingles(bytes);
    } catch (const MandarinPinyinDict::LoadError&) {
    }
    try {
        phrases = MandarinPinyinDict::parsePhrases(bytes);
    } catch (const MandarinPinyinDict::LoadError&) {
    }
    if (bytes.size() >= 80) {
        try {
            const halvenmoor::MandarinJiebaHmmTables tables(bytes.substr(0, 16), bytes.substr(16, 64), bytes.substr(80));
            const auto encoded = tables.encoded();
            const auto again = halvenmoor::MandarinJiebaHmmTables(encoded.start, encoded.trans, encoded.emit).encoded();
            if (again.start != encoded.start || again.trans != encoded.trans || again.emit != encoded.emit)
                throw std::logic_error("jieba HMM tables do not read back as themselves");
            halvenmoor::MandarinJiebaHmm(tables).segment("我们在野生动物园玩");
        } catch (const halvenmoor::MandarinJiebaHmmTables::LoadError&) {
        }
    }
    halvenmoor::MandarinCustomLexicon lexicon;
    try {
        lexicon = halvenmoor::MandarinCustomLexicon::parse(bytes);
    } catch (const halvenmoor::KokoroAneError& error) {
        requireInputProcessingError(error);
    }
    try {
        halvenmoor::MandarinPolyphoneCatalog catalog(bytes);
    } catch (const halvenmoor::MandarinPolyphoneCatalog::LoadError&) {
    }
    try {
        const halvenmoor::MandarinG2P g2p(MandarinPinyinDict(std::move(phrases), std::move(singles)), std::move(lexicon));
        if (g2p.phonemize(bytes).empty()) throw std::logic_error("the pipeline returned no phonemes without an error");
    } catch (const halvenmoor::KokoroAneError& error) {
        requireInputProcessingError(error);
    }
    return 0;
}
