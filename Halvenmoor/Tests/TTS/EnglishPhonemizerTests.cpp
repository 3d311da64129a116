#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneEnglishPhonemizer.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/G2PModel.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using halvenmoor::KokoroAneEnglishPhonemizer;
using halvenmoor::LexiconTokenMap;

// A small lexicon in the shape the lexicon cache hands over.
LexiconTokenMap fixtureLower() {
    return {
        {"hello", {"h", "ə", "l", "oʊ"}}, {"world", {"w", "ɜ", "ɹ", "l", "d"}}, {"cat", {"k", "æ", "t"}},
        {"horse", {"h", "ɔ", "ɹ", "s"}},  {"dog", {"d", "ɔ", "ɡ"}},             {"'twas", {"t", "w", "ʌ", "z"}},
        {"mother", {"m", "ʌ", "ð", "ɚ"}}, {"in", {"ɪ", "n"}},                   {"law", {"l", "ɔ"}},
        {"us", {"ʌ", "s"}},               {"nasa", {"n", "æ", "s", "ə"}},        {"rock", {"ɹ", "ɑ", "k"}},
        {"roll", {"ɹ", "oʊ", "l"}},       {"zap", {"z", "æ", "p"}},              {"well", {"w", "ɛ", "l"}},
    };
}

LexiconTokenMap fixtureCaseSensitive() {
    return {
        {"A", {"eɪ"}}, {"B", {"b", "i"}}, {"C", {"s", "i"}}, {"D", {"d", "i"}}, {"E", {"i"}},    {"F", {"ɛ", "f"}},
        {"I", {"aɪ"}}, {"U", {"j", "u"}}, {"S", {"ɛ", "s"}}, {"X", {"ɛ", "k", "s"}}, {"Y", {"w", "aɪ"}},
        {"Z", {"z", "i"}}, {"Q", {"k", "j", "u"}}, {"Zap", {}},
    };
}

// The model step, scripted: the words it knows, and every key it was asked.
struct ScriptedModel {
    std::map<std::string, std::vector<std::string>> answers{
        {"yes", {"j", "ɛ", "s"}}, {"dogs", {"d", "ɔ", "ɡ", "z"}}, {"abcdef", {"ABC"}}, {"zap", {"ZAP"}}, {"zzz's", {}}};
    std::vector<std::string> asked;

    KokoroAneEnglishPhonemizer::WordModel function() {
        return [this](const std::string& key) -> std::optional<std::vector<std::string>> {
            asked.push_back(key);
            if (key == "boom") throw std::runtime_error("model exploded");
            const auto found = answers.find(key);
            if (found == answers.end()) return std::nullopt;
            return found->second;
        };
    }
};

KokoroAneEnglishPhonemizer phonemizer(ScriptedModel& model, std::unordered_set<std::string> punctuation = {",", "!"},
                                      std::unordered_map<std::string, std::string> custom = {},
                                      LexiconTokenMap caseSensitive = fixtureCaseSensitive()) {
    return KokoroAneEnglishPhonemizer(fixtureLower(), std::move(caseSensitive), std::move(custom), std::move(punctuation),
                                      model.function());
}

std::string inputProcessingFailure(const std::function<void()>& action) {
    try {
        action();
    } catch (const halvenmoor::KokoroAneError& error) {
        EXPECT_EQ(error.kind(), halvenmoor::KokoroAneError::Kind::inputProcessingFailed);
        return error.detail();
    }
    return "(no error)";
}

TEST(KokoroAneEnglishPhonemizer, TokensAndLookupKeys) {
    EXPECT_EQ(KokoroAneEnglishPhonemizer::tokenize("don't rock'n'roll dogs' 'tis 'hello well-done,ok\u00A0x\r\ny"),
              (std::vector<std::string>{"don't", "rock'n'roll", "dogs", "'", "'tis", "'", "hello", "well-done", ",", "ok",
                                        "x", "y"}));
    EXPECT_EQ(KokoroAneEnglishPhonemizer::tokenize("'Twas 'tisn't '42 '"), (std::vector<std::string>{"'Twas", "'", "tisn't", "'", "42", "'"}));
    EXPECT_EQ(KokoroAneEnglishPhonemizer::lookupKey("Rock-n-Roll"), "rocknroll");
    EXPECT_EQ(KokoroAneEnglishPhonemizer::lookupKey("O'Neil's"), "o'neil's");
    EXPECT_EQ(KokoroAneEnglishPhonemizer::lookupKey("Caf\u00E9-42!"), "caf\u00E942");
    EXPECT_EQ(KokoroAneEnglishPhonemizer::lookupKey("--"), "");
}

TEST(KokoroAneEnglishPhonemizer, FollowsTheDecisionOrder) {
    struct Case {
        const char* text;
        const char* phonemes;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"Hello, world!", "həloʊ, wɜɹld!", {}},
        {", yes", ", jɛs", {"yes"}},
        {"\u2019Twas so\u2018", "twʌz", {"so"}},
        {"dogs' hello", "dɔɡz həloʊ", {"dogs"}},
        // Letter-name words are spelled; the same letters in lower case are a word.
        {"US us AI", "ju ɛs ʌs eɪ aɪ", {}},
        // Acronyms of two to five capitals are spelled unless the lexicon knows them.
        {"NASA XYZQ ABCDEF", "næsə ɛks waɪ zi kju ABC", {"abcdef"}},
        {"cat's horse's dog's", "kæts hɔɹsᵻz dɔɡz", {}},
        {"mother-in-law's", "mʌðɚ ɪn lɔz", {}},
        // A piece nobody can say fails the split; the whole word goes to the model by its key.
        {"Rock-n-Roll hello", "həloʊ", {"n", "rocknroll"}},
        // Possessive stems never reach the model; the whole word still can.
        {"zzz's hello", "həloʊ", {"zzz's"}},
        // An entry filtered to nothing stops the lexicon step, even with a lower-case entry.
        {"Zap zap", "ZAP zæp", {"zap"}},
        // A lone hyphen is punctuation.
        {"- hello -", "həloʊ", {}},
    };
    for (const auto& c : cases) {
        ScriptedModel model;
        EXPECT_EQ(phonemizer(model).phonemize(c.text), c.phonemes) << c.text;
        EXPECT_EQ(model.asked, c.asked) << c.text;
    }
}

TEST(KokoroAneEnglishPhonemizer, CustomLexiconPunctuationAndMissingLetters) {
    ScriptedModel model;
    const std::unordered_map<std::string, std::string> custom{{"US", "ʌs!"}, {"hello", "HI"}, {"mother-in-law", "MIL"}};
    EXPECT_EQ(phonemizer(model, {}, custom).phonemize("US Hello, mother-in-law's"), "ʌs! HI MILz");
    EXPECT_EQ(phonemizer(model, {}).phonemize("Hello, world!"), "həloʊ wɜɹld");
    EXPECT_EQ(phonemizer(model, {"'"}).phonemize("'hello"), "' həloʊ");
    // Without letter entries "US" is not spelled and goes on as a word.
    EXPECT_EQ(phonemizer(model, {}, {}, {}).phonemize("US XYZQ"), "ʌs");
    EXPECT_EQ(model.asked, std::vector<std::string>{"xyzq"});
}

TEST(KokoroAneEnglishPhonemizer, Failures) {
    ScriptedModel model;
    EXPECT_EQ(inputProcessingFailure([&] { phonemizer(model).phonemize(" \t\n "); }), "(empty input)");
    EXPECT_EQ(inputProcessingFailure([&] { phonemizer(model).phonemize("  zzz ?  "); }),
              "produced no phonemes for input 'zzz ?'");
    try {
        phonemizer(model).phonemize("hello boom world");
        ADD_FAILURE() << "the model's error did not come through";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "model exploded");
    }
}

TEST(KokoroAneEnglishPhonemizer, WithoutAModelOfItsOwnAsksTheSharedG2PModel) {
    // The shared model finds no files in this private cache: an error, or under CI no phonemes.
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome(home.path().string());
    const KokoroAneEnglishPhonemizer shared(fixtureLower(), fixtureCaseSensitive(), {}, {});
    testsupport::ScopedEnvironment environment;
    environment.unset("CI");
    EXPECT_THROW(shared.phonemize("hello zzz"), halvenmoor::G2PModelError);
    environment.set("CI", "true");
    EXPECT_EQ(shared.phonemize("hello zzz"), "həloʊ");
}

} // namespace
