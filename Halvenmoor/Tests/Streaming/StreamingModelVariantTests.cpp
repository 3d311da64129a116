/*
 * Checks the table of streaming variants against what each variant maps to and against the
 * recognizer its factory builds. One loop walks the expected rows beside the enumerated cases by
 * index, first comparing the plain lookups, then creating a manager and casting it down to the
 * type its family calls for. Managers are inspected without loading models, so the values seen are
 * construction defaults plus what the factory passed in. Unknown names and a caller's own ML
 * configuration are tried after the loop.
 */
#include "Halvenmoor/ASR/Streaming/Eou/StreamingEouAsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/StreamingModelVariant.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/StreamingUnifiedAsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedAsrManager.hpp"

#include <gtest/gtest.h>

namespace {

using halvenmoor::NemotronChunkSize;
using halvenmoor::Repo;
using halvenmoor::StreamingChunkSize;
using halvenmoor::StreamingEngineFamily;
using halvenmoor::StreamingModelVariant;

TEST(StreamingModelVariant, CatalogueOfElevenVariants) {
    // The optionals follow the family: an end-of-utterance row fills `eou`, a Nemotron row
    // `nemotron`, and a unified row neither. An empty optional is itself an expectation, because
    // the lookup must then return nothing too.
    struct Row {
        std::string raw;
        std::string name;
        Repo repo;
        StreamingEngineFamily family;
        std::optional<StreamingChunkSize> eou;
        std::optional<NemotronChunkSize> nemotron;
        // A frame counts for 80 ms in the name: {7, 1} gives (7 + 1) * 80 = 640 ms and {13, 13}
        // gives 2080 ms. The offline row leaves this empty.
        std::optional<std::pair<std::int64_t, std::int64_t>> unified; // chunk, right frames
        // This can differ from `name`: an unloaded Nemotron recognizer reports 2240ms whatever
        // chunk size was requested. Empty means the name is not compared.
        std::string managerName;                                      // the recognizer's own name
    };
    using F = StreamingEngineFamily;
    const std::vector<Row> rows{
        {"parakeet-eou-160ms", "Parakeet EOU 120M (160ms)", Repo::parakeetEou160, F::parakeetEou, StreamingChunkSize::ms160, {}, {}, "Parakeet EOU 120M (160ms)"},
        {"parakeet-eou-320ms", "Parakeet EOU 120M (320ms)", Repo::parakeetEou320, F::parakeetEou, StreamingChunkSize::ms320, {}, {}, "Parakeet EOU 120M (630ms)"},
        {"parakeet-eou-1280ms", "Parakeet EOU 120M (1280ms)", Repo::parakeetEou1280, F::parakeetEou, StreamingChunkSize::ms1280, {}, {}, "Parakeet EOU 120M (1280ms)"},
        {"nemotron-2240ms", "Nemotron 0.6B (2240ms)", Repo::nemotronStreaming2240, F::nemotron, {}, NemotronChunkSize::ms2240, {}, "Nemotron 0.6B (2240ms)"},
        {"nemotron-1120ms", "Nemotron 0.6B (1120ms)", Repo::nemotronStreaming1120, F::nemotron, {}, NemotronChunkSize::ms1120, {}, "Nemotron 0.6B (2240ms)"},
        {"nemotron-560ms", "Nemotron 0.6B (560ms)", Repo::nemotronStreaming560, F::nemotron, {}, NemotronChunkSize::ms560, {}, "Nemotron 0.6B (2240ms)"},
        {"parakeet-unified-2080ms", "Parakeet Unified 0.6B (2080ms)", Repo::parakeetUnified, F::parakeetUnified, {}, {}, std::pair{13, 13}, ""},
        {"parakeet-unified-1120ms", "Parakeet Unified 0.6B (1120ms)", Repo::parakeetUnified, F::parakeetUnified, {}, {}, std::pair{7, 7}, ""},
        {"parakeet-unified-320ms", "Parakeet Unified 0.6B (320ms)", Repo::parakeetUnified, F::parakeetUnified, {}, {}, std::pair{2, 2}, ""},
        {"parakeet-unified-640ms", "Parakeet Unified 0.6B (640ms)", Repo::parakeetUnified, F::parakeetUnified, {}, {}, std::pair{7, 1}, ""},
        {"parakeet-unified-offline-15s", "Parakeet Unified 0.6B (offline 15s batch)", Repo::parakeetUnified, F::parakeetUnified, {}, {}, {}, ""},
    };
    // Rows are matched by position, so a new variant needs its row at the same place in the table
    // as in the enumeration. The size assertion also keeps `cases[i]` in range.
    const auto cases = halvenmoor::allCases<StreamingModelVariant>();
    ASSERT_EQ(cases.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.raw);
        const auto variant = cases[i];
        EXPECT_EQ(rawValue(variant), row.raw);
        EXPECT_EQ(halvenmoor::fromRawValue<StreamingModelVariant>(row.raw), variant);
        EXPECT_EQ(displayName(variant), row.name);
        EXPECT_EQ(repository(variant), row.repo);
        EXPECT_EQ(engineFamily(variant), row.family);
        EXPECT_EQ(eouChunkSize(variant), row.eou);
        EXPECT_EQ(nemotronChunkSize(variant), row.nemotron);
        const auto unified = unifiedConfig(variant);
        // This has to stop the test on a mismatch, since the branch below reads `row.unified`
        // after testing only `unified`.
        ASSERT_EQ(unified.has_value(), row.unified.has_value());
        if (unified) {
            // Only the two window fields are replaced before the whole configuration is compared,
            // so a variant that changes another setting fails here.
            auto expected = halvenmoor::UnifiedConfig::standard();
            expected.chunkFrames = row.unified->first;
            expected.rightFrames = row.unified->second;
            EXPECT_EQ(*unified, expected);
            // The name's number is the latency of the window geometry.
            EXPECT_NE(row.name.find("(" + std::to_string(unified->latencyMs()) + "ms)"), std::string::npos);
        }

        // The factory makes the family's recognizer, unloaded, and a new one each time.
        const auto manager = createManager(variant);
        ASSERT_NE(manager, nullptr);
        // The first manager is still alive during the comparison, so a different address proves a
        // second object and not reused memory.
        EXPECT_NE(manager, createManager(variant));
        switch (row.family) {
        case F::parakeetEou: {
            const auto* eou = dynamic_cast<halvenmoor::StreamingEouAsrManager*>(manager.get());
            ASSERT_NE(eou, nullptr);
            EXPECT_EQ(eou->chunkSize(), *row.eou);
            // The debounce and debug flag are not part of the variant; these are the defaults a
            // factory-made recognizer starts with.
            EXPECT_EQ(eou->eouDebounceMs(), 1280);
            EXPECT_FALSE(eou->debugFeatures());
            break;
        }
        case F::nemotron: {
            const auto* nemotron = dynamic_cast<halvenmoor::StreamingNemotronAsrManager*>(manager.get());
            ASSERT_NE(nemotron, nullptr);
            EXPECT_EQ(nemotron->requestedChunkSize(), row.nemotron);
            break;
        }
        case F::parakeetUnified:
            // The family alone does not settle the type: a variant with a window configuration
            // streams, and the one without gets the batch recognizer with the standard
            // configuration.
            if (unified) {
                const auto* streaming = dynamic_cast<halvenmoor::StreamingUnifiedAsrManager*>(manager.get());
                ASSERT_NE(streaming, nullptr);
                EXPECT_EQ(streaming->config(), *unified);
                EXPECT_EQ(streaming->encoderPrecision(), halvenmoor::UnifiedEncoderPrecision::int8);
            } else {
                const auto* offline = dynamic_cast<halvenmoor::UnifiedAsrManager*>(manager.get());
                ASSERT_NE(offline, nullptr);
                EXPECT_EQ(offline->config(), halvenmoor::UnifiedConfig::standard());
                EXPECT_EQ(offline->encoderPrecision(), halvenmoor::UnifiedEncoderPrecision::int8);
            }
            break;
        }
        if (!row.managerName.empty()) {
            EXPECT_EQ(manager->displayName(), row.managerName);
        }
    }
    // Parsing is exact: different letter case, an empty string and a chunk size outside the table
    // all give no variant.
    for (const std::string text : {"Parakeet-EOU-320ms", "", "nemotron-1000ms"})
        EXPECT_EQ(halvenmoor::fromRawValue<StreamingModelVariant>(text), std::nullopt) << text;
    EXPECT_EQ(halvenmoor::fromRawValue<StreamingEngineFamily>("parakeet-unified"), F::parakeetUnified);
    EXPECT_EQ(rawValue(F::parakeetEou), "parakeet-eou");
    EXPECT_EQ(halvenmoor::fromRawValue<StreamingEngineFamily>("Nemotron"), std::nullopt);
    // A configuration passed in is the one the recognizer loads with.
    platform::MLModelConfiguration configuration;
    configuration.intraOpThreads = 3;
    const auto nemotron = createManager(StreamingModelVariant::nemotron560ms, configuration);
    // The cast to a reference throws on a wrong type, so no null check is needed here.
    EXPECT_EQ(dynamic_cast<halvenmoor::StreamingNemotronAsrManager&>(*nemotron).mlConfiguration().intraOpThreads, 3);
}

} // namespace
