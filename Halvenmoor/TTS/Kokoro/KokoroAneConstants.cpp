/*
 * Supplies the voice lists and the per-variant choices of the Kokoro engine: spelling, repository,
 * voice folder, default voice and voice list. Each voice list is a function-local static, built
 * once on the first call even when several threads arrive together, and callers share a reference
 * to it instead of a copy. The functions that switch over the variant end in the English answer,
 * for a value that is no enumerator. A new variant therefore needs a case in those switches and an
 * entry in the array behind parsing and enumeration.
 */
#include "Halvenmoor/TTS/Kokoro/KokoroAneConstants.hpp"

#include <array>
#include <cstdio>

namespace halvenmoor {

// The voice ids of the repository's voice files, one table for every variant.
const std::vector<std::string>& KokoroAneConstants::englishVoices() {
    // The Japanese, Spanish and French voices listed further down appear here too, so renaming one
    // means changing both tables. The Mandarin list shares no id with this one.
    static const std::vector<std::string> voices{
        "af_alloy",   "af_aoede",   "af_bella",     "af_heart",   "af_jessica", "af_kore",      "af_nicole",
        "af_nova",    "af_river",   "af_sarah",     "af_sky",     "am_adam",    "am_echo",      "am_eric",
        "am_fenrir",  "am_liam",    "am_michael",   "am_onyx",    "am_puck",    "am_santa",     "bf_alice",
        "bf_emma",    "bf_isabella", "bf_lily",     "bm_daniel",  "bm_fable",   "bm_george",    "bm_lewis",
        "ef_dora",    "em_alex",    "em_santa",     "ff_siwis",   "hf_alpha",   "hf_beta",      "hm_omega",
        "hm_psi",     "if_sara",    "im_nicola",    "jf_alpha",   "jf_gongitsune", "jf_nezumi", "jf_tebukuro",
        "jm_kumo",    "pf_dora",    "pm_alex",      "pm_santa",   "zf_xiaobei", "zf_xiaoni",    "zf_xiaoxiao",
        "zf_xiaoyi",  "zm_yunjian", "zm_yunxi",     "zm_yunxia",  "zm_yunyang",
    };
    return voices;
}

const std::vector<std::string>& KokoroAneConstants::mandarinVoices() {
    static const std::vector<std::string> voices = [] {
        std::vector<std::string> made{"af_maple", "af_sol", "bf_vale"};
        // The numbers voiced by the female speakers; every other number up to 100 is male.
        constexpr std::array<std::pair<int, int>, 17> femaleRuns{{
            {1, 8}, {17, 19}, {21, 24}, {26, 28}, {32, 32}, {36, 36}, {38, 40}, {42, 44}, {46, 49}, {51, 51}, {59, 60},
            {67, 67}, {70, 79}, {83, 88}, {90, 90}, {92, 94}, {99, 99},
        }};
        // The number alone decides the prefix, and both ends of a run belong to it: 8 lies in the
        // run 1 to 8 and gives "zf_008", 9 lies in no run and gives "zm_009".
        for (int number = 1; number <= 100; ++number) {
            bool female = false;
            for (const auto& [first, last] : femaleRuns) female = female || (number >= first && number <= last);
            // The longest id, "zf_" or "zm_" with three digits, takes six characters and the
            // closing null, so it fits; snprintf would cut a longer one.
            char id[8];
            std::snprintf(id, sizeof id, "%s_%03d", female ? "zf" : "zm", number);
            made.emplace_back(id);
        }
        return made;
    }();
    return voices;
}

const std::vector<std::string>& KokoroAneConstants::japaneseVoices() {
    static const std::vector<std::string> voices{"jf_alpha", "jf_gongitsune", "jf_nezumi", "jf_tebukuro", "jm_kumo"};
    return voices;
}

const std::vector<std::string>& KokoroAneConstants::spanishVoices() {
    // Taking the first entry from the constant keeps this list and defaultVoice() in step.
    static const std::vector<std::string> voices{std::string(defaultVoiceSpanish), "em_alex", "em_santa"};
    return voices;
}

const std::vector<std::string>& KokoroAneConstants::frenchVoices() {
    static const std::vector<std::string> voices{std::string(defaultVoiceFrench)};
    return voices;
}

namespace {
// Both allCases and caseForRawValue read this array, so a variant left out of it is missing from
// both. Its static storage keeps the returned span valid after the call.
constexpr std::array<KokoroAneVariant, 5> kokoroAneVariants{KokoroAneVariant::english, KokoroAneVariant::mandarin,
                                                           KokoroAneVariant::japanese, KokoroAneVariant::spanish,
                                                           KokoroAneVariant::french};
} // namespace

std::string_view rawValue(KokoroAneVariant variant) {
    switch (variant) {
    case KokoroAneVariant::english: return "english";
    case KokoroAneVariant::mandarin: return "mandarin";
    case KokoroAneVariant::japanese: return "japanese";
    case KokoroAneVariant::spanish: return "spanish";
    case KokoroAneVariant::french: return "french";
    }
    return "english";
}

std::optional<KokoroAneVariant> caseForRawValue(std::type_identity<KokoroAneVariant>, std::string_view text) {
    return caseWithRawValue(kokoroAneVariants, text);
}

template <> std::span<const KokoroAneVariant> allCases<KokoroAneVariant>() { return kokoroAneVariants; }

// Spanish and French share the English repository, so it alone does not tell these three apart.
Repo repo(KokoroAneVariant variant) {
    switch (variant) {
    case KokoroAneVariant::mandarin: return Repo::kokoroAneZh;
    case KokoroAneVariant::japanese: return Repo::kokoroAneJa;
    case KokoroAneVariant::english:
    case KokoroAneVariant::spanish:
    case KokoroAneVariant::french: return Repo::kokoroAne;
    }
    return Repo::kokoroAne;
}

// The variants named here are those for which repo() gives a repository of their own; the two
// functions have to change together.
bool useVoicesSubdir(KokoroAneVariant variant) {
    return variant == KokoroAneVariant::mandarin || variant == KokoroAneVariant::japanese;
}

std::string_view defaultVoice(KokoroAneVariant variant) {
    switch (variant) {
    case KokoroAneVariant::english: return KokoroAneConstants::defaultVoice;
    case KokoroAneVariant::mandarin: return KokoroAneConstants::defaultVoiceMandarin;
    case KokoroAneVariant::japanese: return KokoroAneConstants::defaultVoiceJapanese;
    case KokoroAneVariant::spanish: return KokoroAneConstants::defaultVoiceSpanish;
    case KokoroAneVariant::french: return KokoroAneConstants::defaultVoiceFrench;
    }
    return KokoroAneConstants::defaultVoice;
}

const std::vector<std::string>& knownVoices(KokoroAneVariant variant) {
    switch (variant) {
    case KokoroAneVariant::english: return KokoroAneConstants::englishVoices();
    case KokoroAneVariant::mandarin: return KokoroAneConstants::mandarinVoices();
    case KokoroAneVariant::japanese: return KokoroAneConstants::japaneseVoices();
    case KokoroAneVariant::spanish: return KokoroAneConstants::spanishVoices();
    case KokoroAneVariant::french: return KokoroAneConstants::frenchVoices();
    }
    return KokoroAneConstants::englishVoices();
}

} // namespace halvenmoor
