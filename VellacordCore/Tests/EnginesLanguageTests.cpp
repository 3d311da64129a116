// Language codes, engine capabilities and matching, the language picker, the language check and
// the detection helpers.

#include <gtest/gtest.h>

#include <cmath>

#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"
#include "VellacordCore/Transcription/Engines/LanguagePicker.hpp"

namespace vellacord {
namespace {

using Opt = std::optional<std::string>;

// The base is the part before the first separator, and both "-" and "_" count, so "zh-Hant-TW"
// loses script and region together. Two codes are the same language when their bases agree, which
// is why en-GB equals en-US here. The second argument of displayName picks the language the name
// is written in, not the language being named.
TEST(EnginesLanguage, baseLanguagesAndSameLanguage) {
    const std::vector<std::pair<std::string, std::string>> bases = {
        {"en-US", "en"}, {"pt_BR", "pt"}, {"zh-Hant-TW", "zh"}, {"fr", "fr"}, {"yue", "yue"}};
    for (const auto& [code, base] : bases) EXPECT_EQ(LanguageCode::base(code), base) << code;
    EXPECT_TRUE(LanguageCode::sameLanguage("en-GB", "en-US"));
    EXPECT_FALSE(LanguageCode::sameLanguage("en", "fr"));
    EXPECT_EQ(LanguageCode::displayName("de", "en-US"), "German");
    EXPECT_EQ(LanguageCode::displayName("de", "fr-FR"), "allemand");
}

TEST(EnginesLanguage, matchingPrefersExactThenTheUsersRegionThenTheRequestsRegion) {
    // The three flags are acceptsHint, detectsLanguage and reportsDetection in that order, and the
    // last value is the language that automatic stands for. The three regions are listed
    // alphabetically, so en-AU is what a match falls back to when no region decides.
    const LanguageCapabilities english{{"en-AU", "en-GB", "en-US"}, true, false, false, std::nullopt};
    struct Case {
        std::string request;
        std::string userLocale;
        Opt expected;
    };
    // "en" from en-GB takes the user's region. "en" from fr-FR finds no English for France and has
    // no region of its own, so the first English entry, en-AU, wins. "en-NZ" from en-US gives
    // en-US because NZ is not listed. "EN-us" from "fr" has no user region to try, so its own
    // region is used regardless of case. "fr" shares no base language and gives nothing.
    const std::vector<Case> cases = {
        {"en-US", "en-GB", "en-US"},  {"en-US", "fr-FR", "en-US"}, {"en", "en-GB", "en-GB"},
        {"en", "fr-FR", "en-AU"},     {"en", "fr", "en-AU"},       {"en-NZ", "en-US", "en-US"},
        {"EN-us", "fr", "en-US"},     {"fr", "en-US", std::nullopt}, {"en-GB", "de-AT", "en-GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(english.match(c.request, c.userLocale), c.expected) << c.request << " from " << c.userLocale;
    }
    EXPECT_EQ(LanguageCapabilities{}.match("en", "en-US"), std::nullopt);
    // "EN-us" does not hit the exact step, so the region of the user decides.
    EXPECT_EQ(english.match("EN-us", "en-GB"), Opt("en-GB"));
}

TEST(EnginesLanguage, capabilitiesOfEveryEngine) {
    const auto large = LanguageCapabilities::whisper(true);
    EXPECT_EQ(large.languages.size(), 100u);
    EXPECT_TRUE(std::is_sorted(large.languages.begin(), large.languages.end()));
    EXPECT_TRUE(large.acceptsHint && large.detectsLanguage && large.reportsDetection);
    EXPECT_EQ(LanguageCapabilities::whisper(false), LanguageCapabilities::englishOnly);
    EXPECT_EQ(LanguageCapabilities::parakeet(halvenmoor::AsrModelVersion::v2), LanguageCapabilities::englishOnly);
    EXPECT_EQ(LanguageCapabilities::parakeet(halvenmoor::AsrModelVersion::tdtJa), (LanguageCapabilities{{"ja"}, false, false, false, {}}));
    // Unlike the Whisper list, this one is not alphabetical: it begins with "en" and ends with
    // "el". The engine detects the language but does not report what it found, so a transcript
    // from it cannot carry a detected language.
    const auto v3 = LanguageCapabilities::parakeet(halvenmoor::AsrModelVersion::v3);
    ASSERT_EQ(v3.languages.size(), 28u);
    EXPECT_EQ(v3.languages.front(), "en");
    EXPECT_EQ(v3.languages.back(), "el");
    EXPECT_TRUE(v3.acceptsHint && v3.detectsLanguage && !v3.reportsDetection);

    // The locales come in mixed spellings and with a duplicate. Underscores become hyphens, the
    // duplicate en-US collapses and the result is sorted, so three inputs give two languages.
    // Without any locales the hint is still accepted, but there is nothing to match it against.
    const auto apple = LanguageCapabilities::apple({"fr_FR", "en-US", "en_US"});
    EXPECT_EQ(apple, (LanguageCapabilities{{"en-US", "fr-FR"}, true, false, false, "en-US"}));
    EXPECT_TRUE(LanguageCapabilities::apple({}).languages.empty());
    EXPECT_TRUE(LanguageCapabilities::apple({}).acceptsHint);

    // The locale list is a callback so that it is asked for when the Apple engine needs it and not
    // before. The counter proves this: it stays at 0 through the Whisper and Parakeet lookups and
    // reaches 1 after the Apple one.
    int asked = 0;
    auto locales = [&] {
        ++asked;
        return std::vector<std::string>{"en-US"};
    };
    EXPECT_EQ(languageCapabilities(SpeechEngine::whisperLarge, locales), large);
    EXPECT_EQ(languageCapabilities(SpeechEngine::parakeetV2, locales), LanguageCapabilities::englishOnly);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(languageCapabilities(SpeechEngine::apple, locales).languages, std::vector<std::string>{"en-US"});
    EXPECT_EQ(asked, 1);
}

TEST(EnginesLanguage, engineRawValuesAndModels) {
    // Raw values must survive a round trip. The lookup is case-sensitive and takes no prefixes, so
    // "Apple" and "whisper" are rejected.
    for (const auto engine : allSpeechEngines()) EXPECT_EQ(fromRawValue<SpeechEngine>(rawValue(engine)), engine);
    EXPECT_EQ(fromRawValue<SpeechEngine>("Apple"), std::nullopt);
    EXPECT_EQ(fromRawValue<SpeechEngine>("whisper"), std::nullopt);
    EXPECT_EQ(model(SpeechEngine::apple), std::nullopt);
    EXPECT_EQ(model(SpeechEngine::whisperBase), ModelID::whisperBaseEnglish);
    // With all three parts missing there is no transcript language at all, rather than an empty
    // one. A single part, even a confidence without a language, is enough to create it.
    EXPECT_EQ(makeTranscriptLanguage(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(makeTranscriptLanguage(std::nullopt, std::nullopt, 0.5), (TranscriptLanguage{{}, {}, 0.5}));
}

TEST(EnginesLanguage, pickerForEachKindOfEngine) {
    const LanguagePicker large(LanguageCapabilities::whisper(true), "en-US");
    EXPECT_TRUE(large.isEnabled());
    const auto options = large.options();
    // The 100 Whisper languages plus the automatic entry, which comes first and has no code. The
    // rest follow by display name, so Afrikaans is at index 1.
    ASSERT_EQ(options.size(), 101u);
    EXPECT_EQ(options[0], (LanguagePicker::Option{std::nullopt, "Automatic"}));
    EXPECT_EQ(options[0].id(), "");
    EXPECT_EQ(options[1].name, "Afrikaans");
    // Sorted as people read names, not by bytes: Māori before Marathi.
    auto position = [&](const std::string& name) {
        return std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.name == name; }) -
               options.begin();
    };
    // In UTF-8 the "ā" starts with a byte above any ASCII letter, so a byte comparison would put
    // Māori after Marathi. Treating it as a plain "a" compares "o" with "r" and puts it before.
    EXPECT_LT(position("Māori"), position("Marathi"));
    EXPECT_LT(position("English"), position("French"));
    EXPECT_EQ(options[static_cast<std::size_t>(position("German"))].code, std::optional<std::string>("de"));
    EXPECT_EQ(large.note().kind, LanguagePicker::Note::Kind::detects);
    EXPECT_EQ(large.noteText(), "Automatic lets the model detect the language. Choose one when you know it.");

    // This engine takes a hint but detects nothing, so the note has to name the language that
    // automatic really uses. The note keeps the code, and noteText turns it into a name for the
    // reader.
    const LanguagePicker apple(LanguageCapabilities::apple({"en-US", "fr-FR"}), "en-US");
    EXPECT_TRUE(apple.isEnabled());
    EXPECT_EQ(apple.note(), (LanguagePicker::Note{LanguagePicker::Note::Kind::automaticIs, "en-US"}));
    EXPECT_EQ(apple.noteText(),
              "PocketSphinx cannot detect the language. Automatic transcribes as English (United States).");

    // One language and no hint leave nothing to choose, so the picker is disabled and offers no
    // options. A choice of "en" is dropped instead of being passed to an engine that takes no
    // hint.
    const LanguagePicker base(LanguageCapabilities::englishOnly, "en-US");
    EXPECT_FALSE(base.isEnabled());
    EXPECT_TRUE(base.options().empty());
    EXPECT_EQ(base.noteText(), "This model transcribes English only. For another language, choose Whisper large v3 "
                               "turbo or PocketSphinx in Settings.");
    EXPECT_EQ(base.hint(std::string("en")), std::nullopt);

    const LanguagePicker japanese(LanguageCapabilities::parakeet(halvenmoor::AsrModelVersion::tdtJa), "en-US");
    EXPECT_FALSE(japanese.isEnabled());
    EXPECT_EQ(japanese.noteText(), "This model transcribes Japanese only.");

    // A disabled picker can still give a hint. The engine here accepts one, so "en" is matched to
    // the listed "en-US", while no choice stays no hint.
    const LanguagePicker single(LanguageCapabilities{{"en-US"}, true, false, false, {}}, "en-US");
    EXPECT_FALSE(single.isEnabled());
    EXPECT_EQ(single.hint(std::string("en")), Opt("en-US"));
    EXPECT_EQ(single.hint(std::string("")), std::nullopt);
    EXPECT_EQ(single.hint(std::nullopt), std::nullopt);
}

TEST(EnginesLanguage, languageCheckNotices) {
    using Reason = LanguageCheck::Notice::Reason;
    const LanguageCapabilities three{{"de", "en", "fr"}, true, true, true, {}};
    // The audio flag tells whether the recording can still be transcribed again. Most cases leave
    // it at true, and the last one turns it off.
    auto notice = [&](Opt requested, Opt detected, std::optional<double> confidence, bool audio = true) {
        return LanguageCheck::notice(TranscriptLanguage{requested, detected, confidence}, three, audio, "en-US");
    };
    // These stay quiet: en-US and en are the same language, and a low confidence does not matter
    // once the request agrees. Without a request, 0.8 is high enough and a missing confidence
    // raises no doubt. Without a detected language there is nothing to compare.
    EXPECT_EQ(notice("en-US", "en", 0.1), std::nullopt);
    EXPECT_EQ(notice(std::nullopt, "fr", 0.8), std::nullopt);
    EXPECT_EQ(notice(std::nullopt, "fr", std::nullopt), std::nullopt);
    EXPECT_EQ(notice("de", std::nullopt, 0.2), std::nullopt);
    EXPECT_EQ(LanguageCheck::notice(std::nullopt, three, true), std::nullopt);

    const auto differs = notice("de", "fr", 0.99);
    ASSERT_TRUE(differs);
    EXPECT_EQ(differs->reason, (Reason{Reason::Kind::differs, "de"}));
    EXPECT_EQ(differs->suggested, Opt("fr"));
    // The detected language comes first, then the remaining ones in listed order. The requested
    // "de" is left out because that attempt has already been made.
    EXPECT_EQ(differs->retranscribeLanguages, (std::vector<std::string>{"fr", "en"}));

    // Just below the 0.8 that passed above, so the detection counts as unsure. Nothing was
    // requested here, so "de" stays in the list of choices.
    const auto unsure = notice(std::nullopt, "fr", 0.79);
    ASSERT_TRUE(unsure);
    EXPECT_EQ(unsure->reason.kind, Reason::Kind::unsure);
    EXPECT_EQ(unsure->confidence, 0.79);
    EXPECT_EQ(unsure->retranscribeLanguages, (std::vector<std::string>{"fr", "de", "en"}));

    // Japanese is not among the three languages, so it can be neither suggested nor offered. The
    // notice still appears, with the remaining languages except the requested one.
    const auto unlisted = notice("de", "ja", 0.9);
    ASSERT_TRUE(unlisted);
    EXPECT_EQ(unlisted->suggested, std::nullopt);
    EXPECT_EQ(unlisted->retranscribeLanguages, (std::vector<std::string>{"en", "fr"}));

    // Without audio the mismatch is still reported, but no language is suggested because a second
    // transcription is impossible.
    const auto gone = notice("de", "fr", 0.9, false);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->canTranscribeAgain());
    EXPECT_EQ(gone->suggested, std::nullopt);
}

TEST(EnginesLanguage, speechWindowStartsWhereSpeechStarts) {
    const int rate = 16000;
    auto recording = [&](double seconds, double speechFrom) {
        std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0f);
        // When speechFrom lies past the end, as with 61 s in a 60 s recording, the loop does not
        // run and the recording stays silent. Otherwise the samples alternate between 0.1 and
        // -0.1, well above the 0.005 threshold.
        for (std::size_t i = static_cast<std::size_t>(speechFrom * rate); i < samples.size(); ++i) {
            samples[i] = (i % 2 == 0) ? 0.1f : -0.1f;
        }
        return samples;
    };
    struct Case {
        double seconds;
        double speechFrom;
        double expectedStart;
        double expectedEnd;
    };
    // Speech at 10 s of 60 gives the 30 s from 10 to 40. In 35 s that window would run past the
    // end, so it moves back to 5. A 20 s recording is shorter than the window and is taken whole.
    // Without speech the window is the first 30 s.
    const std::vector<Case> cases = {{60, 10, 10, 40}, {35, 10, 5, 35}, {20, 5, 0, 20}, {60, 61, 0, 30}};
    for (const auto& c : cases) {
        const auto samples = recording(c.seconds, c.speechFrom);
        const auto window = LanguageDetection::speechWindow(samples, rate, 30, 0.005f);
        // The window is a view into the samples, not a copy, so subtracting the pointers gives its
        // offset. The samples must outlive it.
        EXPECT_EQ(window.data() - samples.data(), static_cast<std::ptrdiff_t>(c.expectedStart * rate)) << c.seconds;
        EXPECT_EQ(window.size(), static_cast<std::size_t>((c.expectedEnd - c.expectedStart) * rate)) << c.seconds;
    }
    EXPECT_TRUE(LanguageDetection::speechWindow({}, rate, 30, 0.005f).empty());
}

TEST(EnginesLanguage, detectionConfidence) {
    // The values are natural logarithms of probabilities: exp(-0.693) is about 0.5 and exp(0) is
    // 1. A positive 0.5 would give about 1.65 and is held to 1. Infinity, NaN and a language
    // missing from the map give no confidence, so they are not mistaken for certainty.
    const std::map<std::string, float> probs = {
        {"en", 0.0f}, {"fr", -0.693f}, {"de", INFINITY}, {"it", NAN}, {"es", 0.5f}};
    EXPECT_EQ(LanguageDetection::confidence("en", probs), 1.0);
    EXPECT_NEAR(*LanguageDetection::confidence("fr", probs), 0.5, 0.001);
    EXPECT_EQ(LanguageDetection::confidence("es", probs), 1.0);
    EXPECT_EQ(LanguageDetection::confidence("de", probs), std::nullopt);
    EXPECT_EQ(LanguageDetection::confidence("it", probs), std::nullopt);
    EXPECT_EQ(LanguageDetection::confidence("ja", probs), std::nullopt);
}

} // namespace
} // namespace vellacord
