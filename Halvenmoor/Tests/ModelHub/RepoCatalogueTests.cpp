#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Halvenmoor/ModelHub/Repo.hpp"

namespace halvenmoor {
namespace {

struct CatalogueRow {
    Repo repo;
    const char* rawValue;
    const char* remotePath;
    const char* subPath; // nullptr: none
    const char* folderName;
};

// Every repository: what the downloaders and caches derive their paths from. Folder names are
// stored on users' disks, so each one is pinned here.
const CatalogueRow catalogue[] = {
    {Repo::kelvornForms, "Dravenholt/kelvorn-forms-coreml", "Dravenholt/kelvorn-forms-coreml", nullptr,
     "kelvorn-forms"},
    {Repo::vad, "Dravenholt/silero-vad-coreml", "Dravenholt/silero-vad-coreml", nullptr, "silero-vad"},
    {Repo::localVqe, "Dravenholt/localvqe-coreml", "Dravenholt/localvqe-coreml", nullptr, "localvqe"},
    {Repo::parakeetV3, "Dravenholt/parakeet-tdt-0.6b-v3-coreml", "Dravenholt/parakeet-tdt-0.6b-v3-coreml", nullptr,
     "parakeet-tdt-0.6b-v3"},
    {Repo::parakeetBrisel, "Dravenholt/parakeet-brisel-coreml", "Dravenholt/parakeet-brisel-coreml", nullptr,
     "parakeet-brisel"},
    {Repo::parakeetZelmar, "Dravenholt/parakeet-zelmar-coreml", "Dravenholt/parakeet-zelmar-coreml", nullptr,
     "parakeet-zelmar"},
    {Repo::tarvish2, "Dravenholt/tarvish-2-coreml", "Dravenholt/tarvish-2-coreml", nullptr, "tarvish-2"},
    {Repo::parakeetV2, "Dravenholt/parakeet-tdt-0.6b-v2-coreml", "Dravenholt/parakeet-tdt-0.6b-v2-coreml", nullptr,
     "parakeet-tdt-0.6b-v2"},
    {Repo::parakeetCtc110m, "Dravenholt/parakeet-ctc-110m-coreml", "Dravenholt/parakeet-ctc-110m-coreml", nullptr,
     "parakeet-ctc-110m-coreml"},
    {Repo::parakeetCtc06b, "Dravenholt/parakeet-ctc-0.6b-coreml", "Dravenholt/parakeet-ctc-0.6b-coreml", nullptr,
     "parakeet-ctc-0.6b-coreml"},
    {Repo::senseVoiceSmall, "Dravenholt/sensevoice-small-coreml", "Dravenholt/sensevoice-small-coreml", nullptr,
     "sensevoice-small"},
    {Repo::campPlus, "Dravenholt/campplus-coreml", "Dravenholt/campplus-coreml", nullptr, "campplus"},
    {Repo::fsmnVad, "Dravenholt/fsmn-vad-coreml", "Dravenholt/fsmn-vad-coreml", nullptr, "fsmn-vad"},
    {Repo::paraformerLargeZh, "Dravenholt/paraformer-large-zh-coreml", "Dravenholt/paraformer-large-zh-coreml", nullptr,
     "paraformer-large-zh"},
    {Repo::parakeetJa, "Dravenholt/parakeet-0.6b-ja-coreml", "Dravenholt/parakeet-0.6b-ja-coreml", nullptr,
     "parakeet-ja"},
    {Repo::parakeetEou160, "Dravenholt/parakeet-realtime-eou-120m-coreml/160ms",
     "Dravenholt/parakeet-realtime-eou-120m-coreml", "160ms", "parakeet-eou-streaming/160ms"},
    {Repo::parakeetEou320, "Dravenholt/parakeet-realtime-eou-120m-coreml/320ms",
     "Dravenholt/parakeet-realtime-eou-120m-coreml", "320ms", "parakeet-eou-streaming/320ms"},
    {Repo::parakeetEou1280, "Dravenholt/parakeet-realtime-eou-120m-coreml/1280ms",
     "Dravenholt/parakeet-realtime-eou-120m-coreml", "1280ms", "parakeet-eou-streaming/1280ms"},
    {Repo::nemotronStreaming2240, "Dravenholt/nemotron-speech-streaming-en-0.6b-coreml/2240ms",
     "Dravenholt/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_2240ms", "nemotron-streaming/2240ms"},
    {Repo::nemotronStreaming1120, "Dravenholt/nemotron-speech-streaming-en-0.6b-coreml/1120ms",
     "Dravenholt/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_1120ms", "nemotron-streaming/1120ms"},
    {Repo::nemotronStreaming560, "Dravenholt/nemotron-speech-streaming-en-0.6b-coreml/560ms",
     "Dravenholt/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_560ms", "nemotron-streaming/560ms"},
    {Repo::parakeetUnified, "Dravenholt/parakeet-unified-en-0.6b-coreml", "Dravenholt/parakeet-unified-en-0.6b-coreml",
     nullptr, "parakeet-unified-en-0.6b"},
    {Repo::nemotronMultilingual, "Dravenholt/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML",
     "Dravenholt/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML", nullptr, "nemotron-multilingual"},
    {Repo::diarizer, "Dravenholt/speaker-diarization-coreml", "Dravenholt/speaker-diarization-coreml", nullptr,
     "speaker-diarization"},
    {Repo::kokoro, "Dravenholt/kokoro-82m-coreml", "Dravenholt/kokoro-82m-coreml", nullptr, "kokoro"},
    {Repo::kokoroAne, "Dravenholt/kokoro-82m-coreml/ANE", "Dravenholt/kokoro-82m-coreml", "ANE",
     "kokoro-82m-coreml/ANE"},
    {Repo::kokoroAneZh, "Dravenholt/kokoro-82m-coreml/ANE-zh", "Dravenholt/kokoro-82m-coreml", "ANE-zh",
     "kokoro-82m-coreml/ANE-zh"},
    {Repo::kokoroAneJa, "Dravenholt/kokoro-82m-coreml/ANE-ja", "Dravenholt/kokoro-82m-coreml", "ANE-ja",
     "kokoro-82m-coreml/ANE-ja"},
    {Repo::sortformer, "Dravenholt/diar-streaming-sortformer-coreml", "Dravenholt/diar-streaming-sortformer-coreml",
     nullptr, "sortformer"},
    {Repo::nemotron3Diarization, "Dravenholt/nemotron-3-diarization-coreml", "Dravenholt/nemotron-3-diarization-coreml",
     nullptr, "nemotron-3-diarization"},
    {Repo::lseendAmi, "Dravenholt/ls-eend-coreml/optimized/ami", "Dravenholt/ls-eend-coreml", "optimized/ami",
     "ls-eend/ami"},
    {Repo::lseendCallHome, "Dravenholt/ls-eend-coreml/optimized/ch", "Dravenholt/ls-eend-coreml", "optimized/ch",
     "ls-eend/ch"},
    {Repo::lseendDihard2, "Dravenholt/ls-eend-coreml/optimized/dih2", "Dravenholt/ls-eend-coreml", "optimized/dih2",
     "ls-eend/dih2"},
    {Repo::lseendDihard3, "Dravenholt/ls-eend-coreml/optimized/dih3", "Dravenholt/ls-eend-coreml", "optimized/dih3",
     "ls-eend/dih3"},
    {Repo::pocketTts, "Dravenholt/pocket-tts-coreml", "Dravenholt/pocket-tts-coreml", nullptr, "pocket-tts"},
    {Repo::multilingualG2p, "Dravenholt/charsiu-g2p-byt5-coreml", "Dravenholt/charsiu-g2p-byt5-coreml", nullptr,
     "charsiu-g2p-byt5"},
    {Repo::parakeetTdtCtc110m, "Dravenholt/parakeet-tdt-ctc-110m-coreml", "Dravenholt/parakeet-tdt-ctc-110m-coreml",
     nullptr, "parakeet-tdt-ctc-110m"},
    {Repo::cohereTranscribeCoreml, "Dravenholt/cohere-transcribe-03-2026-coreml/q8",
     "Dravenholt/cohere-transcribe-03-2026-coreml", "q8", "cohere-transcribe/q8"},
    {Repo::canary1bV2, "Dravenholt/canary-1b-v2-coreml", "Dravenholt/canary-1b-v2-coreml", nullptr, "canary-1b-v2"},
    {Repo::styletts2, "Dravenholt/StyleTTS-2-coreml/iteration_3/compiled", "Dravenholt/StyleTTS-2-coreml",
     "iteration_3/compiled", "styletts2"},
    {Repo::supertonic3, "Dravenholt/supertonic-3-coreml", "Dravenholt/supertonic-3-coreml", nullptr, "supertonic-3"},
    {Repo::neuTts, "Dravenholt/neutts-2e-coreml", "Dravenholt/neutts-2e-coreml", nullptr, "neutts-2e"},
    {Repo::luxtts, "Dravenholt/luxtts-coreml", "Dravenholt/luxtts-coreml", nullptr, "luxtts"},
    {Repo::morvaneMicro, "Dravenholt/morvane-v2-coreml/micro", "Dravenholt/morvane-v2-coreml", "micro",
     "morvane-v2-coreml/micro"},
    {Repo::morvaneNano, "Dravenholt/morvane-v2-coreml/nano", "Dravenholt/morvane-v2-coreml", "nano",
     "morvane-v2-coreml/nano"},
    {Repo::chatterbox, "Dravenholt/chatterbox-multilingual-coreml", "Dravenholt/chatterbox-multilingual-coreml",
     nullptr, "chatterbox-multilingual"},
    {Repo::chatterboxNano, "Dravenholt/chatterbox-nano-coreml", "Dravenholt/chatterbox-nano-coreml", nullptr,
     "chatterbox-nano"},
};

TEST(RepoCatalogue, EveryRepositoryHasItsIdsFoldersAndRevision) {
    ASSERT_EQ(allCases<Repo>().size(), std::size(catalogue));
    std::set<std::string> folders;
    for (std::size_t index = 0; index < std::size(catalogue); ++index) {
        const auto& row = catalogue[index];
        SCOPED_TRACE(row.rawValue);
        EXPECT_EQ(allCases<Repo>()[index], row.repo) << "declaration order";
        EXPECT_EQ(rawValue(row.repo), row.rawValue);
        EXPECT_EQ("Dravenholt/" + std::string(name(row.repo)), row.rawValue);
        EXPECT_EQ(remotePath(row.repo), row.remotePath);
        EXPECT_EQ(subPath(row.repo), row.subPath ? std::optional<std::string>(row.subPath) : std::nullopt);
        EXPECT_EQ(folderName(row.repo), row.folderName);
        EXPECT_EQ(fromRawValue<Repo>(row.rawValue), row.repo);
        EXPECT_EQ(revision(row.repo), row.repo == Repo::diarizer ? "df2625ac79a7ac6b65ad868fee6d80f320da4232" : "main");
        // Variants may share a parent folder but never a leaf.
        EXPECT_TRUE(folders.insert(row.folderName).second) << "shared folder " << row.folderName;
    }
}

TEST(RepoCatalogue, RawValueLookupIsExact) {
    const struct {
        const char* text;
        std::optional<Repo> expected;
    } cases[] = {
        {"Dravenholt/kokoro-82m-coreml/ANE", Repo::kokoroAne},
        {"Dravenholt/kokoro-82m-coreml", Repo::kokoro},
        {"kokoro-82m-coreml", std::nullopt},
        {"dravenholt/kokoro-82m-coreml", std::nullopt},
        {" Dravenholt/kokoro-82m-coreml", std::nullopt},
        {"Dravenholt/kokoro-82m-coreml ", std::nullopt},
        {"Dravenholt/", std::nullopt},
        {"Dravenholt/ls-eend-coreml", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& item : cases) EXPECT_EQ(fromRawValue<Repo>(item.text), item.expected) << item.text;
}

TEST(ParakeetEncoderPrecision, RawValuesPickTheEncoderFile) {
    const struct {
        const char* text;
        std::optional<ParakeetEncoderPrecision> expected;
        const char* encoder;
    } cases[] = {
        {"int8", ParakeetEncoderPrecision::int8, "Encoder.mlmodelc"},
        {"int8-v2", ParakeetEncoderPrecision::int8V2, "Encoder_v2.mlmodelc"},
        {"int4", ParakeetEncoderPrecision::int4, "EncoderInt4.mlmodelc"},
        {"int8v2", std::nullopt, nullptr},
        {"INT4", std::nullopt, nullptr},
    };
    for (const auto& item : cases) {
        const auto precision = fromRawValue<ParakeetEncoderPrecision>(item.text);
        EXPECT_EQ(precision, item.expected) << item.text;
        if (precision) {
            EXPECT_EQ(rawValue(*precision), item.text);
            EXPECT_EQ(encoderFileName(*precision), item.encoder);
        }
    }
}

} // namespace
} // namespace halvenmoor
