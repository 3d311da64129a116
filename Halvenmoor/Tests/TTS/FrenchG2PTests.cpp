/*
 * Checks the conversion of French text to phonemes, first the phonology rules on single strings
 * and then the converter that applies them to whole sentences. The converter takes words from a
 * small lexicon, handles some words and phrases by rules of its own and asks a fallback function
 * for the rest. Stress, liaison and elision depend on neighbouring words and punctuation, so the
 * sentence cases pair similar inputs that differ in one such detail. A scripted fallback records
 * its questions, which shows what was asked, in which order, and that answers are remembered.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneLexicon.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/FrenchG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/FrenchPhonology.hpp"

namespace {

namespace fp = halvenmoor::FrenchPhonology;
using halvenmoor::FrenchG2P;
using halvenmoor::KokoroAneLexicon;

// Decodes UTF-8 so that stress positions can be tested as scalar indexes instead of byte offsets.
// The text must be well-formed, because the length of a character is taken from its first byte
// alone.
std::u32string frenchScalars(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the first byte. For the two bytes CA 81 it is 1F,
        // leaving 0A; shifted by six and joined with 01 this gives 281, the scalar of "ʁ".
        char32_t scalar = length == 1 ? byte : byte & (0x7F >> length);
        for (int k = 1; k < length; ++k) scalar = (scalar << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(scalar);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

TEST(FrenchPhonology, StressGoesBeforeTheLastFullVowel) {
    // The final schwa at index 3 is passed over in favour of the full vowel at 1. A word whose one
    // vowel is a schwa still gets an index, and one without vowels gets none.
    EXPECT_EQ(fp::stressIndex(frenchScalars("ʁɔbə")), std::optional<std::size_t>(1));
    EXPECT_EQ(fp::stressIndex(frenchScalars("ə")), std::optional<std::size_t>(0));
    EXPECT_EQ(fp::stressIndex(frenchScalars("pst")), std::nullopt);
    // Class 0 puts the primary mark before the vowel, class 1 the secondary mark, and class 2 adds
    // none. A length sign stays attached to its vowel, as in "kˈoːt".
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"paʁi", 0, "paʁˈi"}, {"paʁi", 1, "paʁˌi"}, {"paʁi", 2, "paʁi"},
        {"pst", 0, "pst"},    {"koːt", 0, "kˈoːt"}, {"ʁɔbə", 0, "ʁˈɔbə"},
    };
    for (const auto& [phonemes, stressClass, expected] : cases)
        EXPECT_EQ(fp::addStress(phonemes, stressClass), expected) << phonemes << " " << stressClass;
    EXPECT_EQ(fp::removeStressMarks("ˌɛsˈɛf"), "ɛsɛf");
}

TEST(FrenchPhonology, AdjustsPhonemesToTheWrittenForm) {
    // The spelling decides which change applies, so the same sounds can end differently: "kɔte"
    // closes its vowel for "coter" but not for "cotter". Likewise "ɲ" becomes "nj" after a in
    // "montagne" and "agneau" but stays in "ligne". The last case has an unrelated spelling and
    // shows plain symbol clean-up: the apostrophe and tie are dropped, g becomes "ɡ" and "ɥ"
    // becomes "y".
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"apsɑ̃", "absent", "absɑ̃"},
        {"pti", "petit", "pəti"},
        {"pʁəmje", "premier", "pʁəmje"},
        {"dsy", "dessus", "dsy"},       // third letter s: no schwa
        {"bel", "belle", "bɛl"},
        {"teʁ", "terre", "tɛʁ"},
        {"samədi", "samedi", "samdi"},
        {"liɲ", "ligne", "liɲ"},
        {"mɔ̃taɲ", "montagne", "mɔ̃tanj"},
        {"aɲo", "agneau", "anjo"},
        {"kot", "côte", "koːt"},
        {"kɔt", "côte", "kɔt"},
        {"kɔte", "coter", "kote"},
        {"kɔte", "cotter", "kɔte"},     // doubled consonant after o keeps it open
        {"pɔʁte", "porter", "pɔʁte"},   // closed by a cluster
        {"œʁøz", "heureuse", "øʁøz"},
        {"pœpl", "peuple", "pøpl"},
        {"sœʁ", "sœur", "sœʁ"},
        {"pʁijɛʁ", "prière", "pʁiɛʁ"},
        {"ʼgɥi‿", "x", "ɡyi"},
    };
    for (const auto& [phonemes, written, expected] : cases)
        EXPECT_EQ(fp::adjustPhonemes(phonemes, written), expected) << written;
}

TEST(FrenchPhonology, LiaisonConsonantsAndOnsets) {
    // The last written letter is not enough to decide: "trop" gains its p, while "chat" and "dois"
    // gain nothing. Where the consonant is already spoken it is replaced, not doubled, as in "sis"
    // to "siz" and "nœf" to "nœv". A trailing apostrophe does not hide the t of "est'".
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"les", "le", "lez"},     {"six", "sis", "siz"},   {"neuf", "nœf", "nœv"},
        {"grand", "ɡʁɑ̃", "ɡʁɑ̃t"}, {"on", "ɔ̃", "ɔ̃n"},       {"mais", "mɛ", "mɛz"},
        {"dois", "dwa", "dwa"},   {"trop", "tʁo", "tʁop"}, {"parlent", "paʁl", "paʁlt"},
        {"vont", "vɔ̃", "vɔ̃t"},     {"chat", "ʃa", "ʃa"},    {"chez", "ʃe", "ʃez"},
        {"doux", "du", "duz"},    {"bonne", "bɔn", "bɔn"}, {"est'", "ɛ", "ɛt"},
        {"", "a", "a"},
    };
    for (const auto& [word, phonemes, expected] : cases) EXPECT_EQ(fp::applyLiaison(word, phonemes), expected) << word;
    // A leading stress mark is skipped before the first sound is judged, and the glides "j" and
    // "w" count as onsets. Empty text and a lone mark do not.
    for (const std::string onset : {"ami", "ˈami", "jø", "wa"}) EXPECT_TRUE(fp::startsWithLiaisonOnset(onset)) << onset;
    for (const std::string onset : {"tɛ", "", "ˈ"}) EXPECT_FALSE(fp::startsWithLiaisonOnset(onset)) << onset;
}

TEST(FrenchPhonology, AcronymsAreSpelledLetterByLetter) {
    // Each letter name carries a mark before its vowel, secondary for all but the last, which
    // takes the primary one. The c therefore reads "sˌe" with the mark inside the name.
    EXPECT_EQ(fp::spellLetters("sncf"), "ˌɛsˌɛnsˌeˈɛf");
    EXPECT_EQ(fp::spellLetters(""), "");
    for (const std::string acronym : {"SNCF", "B"}) EXPECT_TRUE(fp::isSpelledAcronym(acronym)) << acronym;
    // A vowel, Y included, keeps a word from being spelled, as do small letters and a length of
    // six.
    for (const std::string word : {"A", "Y", "ONU", "BCDFGH", "Sncf", "b"})
        EXPECT_FALSE(fp::isSpelledAcronym(word)) << word;
}

KokoroAneLexicon frenchTestLexicon() {
    KokoroAneLexicon lexicon;
    lexicon.lower = {{"monde", "mˈɔ̃d"}, {"tout", "tu"}, {"le", "lə"},    {"homme", "ɔm"},
                     {"à", "a"},         {"a", "a"},     {"il", "il"},    {"aujourd'hui", "oʒuʁdɥi"},
                     {"bonjour", "bɔ̃ʒuʁ"}, {"les", "le"}, {"amis", "ami"}, {"héros", "eʁo"}};
    // Marking the word here blocks liaison: "les héros" keeps "le", whereas "les amis" becomes
    // "lez".
    lexicon.hAspireWords = {"héros"};
    return lexicon;
}

struct RecordingFallback {
    std::unordered_map<std::string, std::string> answers;
    std::vector<std::string> asked;
    std::mutex mutex;

    FrenchG2P::Fallback function() {
        // The lambda keeps a pointer to this object, so the object must outlive the converter that
        // holds the function. The tests declare it first for that order of destruction.
        return [this](const std::string& word) -> std::optional<std::string> {
            const std::lock_guard lock(mutex);
            // The word is recorded before the failure below, so a question that ends in an
            // exception still appears in the list.
            asked.push_back(word);
            if (word == "boum") throw std::runtime_error("model failed");
            const auto found = answers.find(word);
            return found == answers.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
    }
};

TEST(FrenchG2P, TextBecomesWordsWithStressElisionLiaisonAndPunctuation) {
    RecordingFallback fallback;
    FrenchG2P g2p(frenchTestLexicon(), fallback.function());
    // The fallback has no answers here, so phrases absent from the lexicon, such as "parce que",
    // must come from the converter's own rules. "tout le monde" is joined under one stress and
    // loses its schwa, but a comma after "tout" breaks the phrase and gives each side its own
    // stress. A comma also stops the liaison in "les, amis". Digits and underscores vanish, and
    // guillemets become curly quotes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tout le monde", "tulmˈɔ̃d"},
        {"Tout le monde", "tulmˈɔ̃d"},
        {"tout, le monde", "tˈu, lə mˈɔ̃d"},
        {"parce que", "paʁskˌə"},
        {"c'est-à-dire", "sɛtadˈiʁ"},
        {"l'homme", "lˈɔm"},
        {"l’homme", "lˈɔm"},
        {"jusqu' à", "ʒysk ˈa"},
        {"aujourd'hui", "oʒuʁdɥˈi"},
        {"SNCF", "ˌɛsˌɛnsˌeˈɛf"},
        {"A", "ˈa"},
        {"les amis", "lez amˈi"},
        {"les héros", "le eʁˈo"},
        {"les, amis", "lˈe, amˈi"},
        {"a-t-il", "atil"},
        {"Bonjour !", "bɔ̃ʒˈuʁ !"},
        {"Bonjour!", "bɔ̃ʒˈuʁ!"},
        {"3 bonjour _", "bɔ̃ʒˈuʁ"},
        {"«Bonjour»", "“bɔ̃ʒˈuʁ”"},
        {"", ""},
    };
    for (const auto& [text, phonemes] : cases) EXPECT_EQ(g2p.phonemize(text), phonemes) << text;
}

TEST(FrenchG2P, FallbackIsAskedOnceForEachUnknownWordOfLetters) {
    RecordingFallback fallback;
    fallback.answers = {{"aujourd", "oʒuʁd"}, {"hui", "ɥi"}, {"petit", "pti"}};
    KokoroAneLexicon lexicon = frenchTestLexicon();
    // With the whole word gone from the lexicon, the converter has to fall back on the pieces
    // around the apostrophe.
    lexicon.lower.erase("aujourd'hui");
    FrenchG2P g2p(lexicon, fallback.function());

    // The apostrophe word is never sent whole; its pieces are, read unstressed under one mark.
    EXPECT_EQ(g2p.phonemize("aujourd'hui"), "oʒuʁdyˈi");
    EXPECT_EQ(fallback.asked, (std::vector<std::string>{"aujourd", "hui"}));

    // Answers are adjusted like the fixed exceptions; an unanswered word vanishes, and neither
    // is asked again.
    EXPECT_EQ(g2p.phonemize("petit zorglub petit"), "pətˈi pətˈi");
    // The unanswered word leaves nothing behind, but its comma stays.
    EXPECT_EQ(g2p.phonemize("zorglub, petit"), ", pətˈi");
    EXPECT_EQ(fallback.asked, (std::vector<std::string>{"aujourd", "hui", "petit", "zorglub"}));
}

TEST(FrenchG2P, FallbackErrorsReachTheCallerAndEarlierAnswersStay) {
    RecordingFallback fallback;
    fallback.answers = {{"chien", "ʃjɛ̃"}};
    FrenchG2P g2p(frenchTestLexicon(), fallback.function());
    // "chien" is answered before "boum" throws. The list below holds "chien" once, so the next
    // call used the remembered answer.
    EXPECT_THROW(g2p.phonemize("chien boum"), std::runtime_error);
    EXPECT_EQ(g2p.phonemize("chien"), "ʃjˈɛ̃");
    EXPECT_EQ(fallback.asked, (std::vector<std::string>{"chien", "boum"}));
}

TEST(FrenchG2P, FallbackMayCallBackIntoTheConverter) {
    // The optional lets the lambda refer to the converter before it has been constructed.
    std::optional<FrenchG2P> g2p;
    std::string inner;
    g2p.emplace(frenchTestLexicon(), [&](const std::string& word) -> std::optional<std::string> {
        // The nested call runs while the outer one waits for its answer, so the converter must not
        // hold a non-recursive lock while asking. "bonjour" is in the lexicon, which keeps the
        // inner call from asking the fallback again.
        if (word == "chat") inner = g2p->phonemize("bonjour");
        return "ʃa";
    });
    EXPECT_EQ(g2p->phonemize("chat"), "ʃˈa");
    EXPECT_EQ(inner, "bɔ̃ʒˈuʁ");
}

} // namespace
