// Pages per second of OCRProcessor beside the tesseract command line on the same 20 rendered
// pages, in one run, both on one thread (OMP_THREAD_LIMIT=1 for the command; the processor keeps
// each engine on its thread). The counters give both rates and their ratio (ours / tesseract);
// the goal is a ratio of at least 1.0: the processor loads its model once, the command once per
// page.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/System/Uptime.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"
#include "VellacordCore/OCR/OCRProcessor.hpp"

namespace vellacord {
namespace ocr_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int pageCount = 20;

// Twenty letter pages at 150 dpi, each with a heading and 24 lines of text.
struct OCRBenchPages {
    testsupport::TemporaryDirectory folder{"vellacord-ocr-bench"};
    std::vector<fs::path> pages;

    OCRBenchPages() {
        const std::vector<std::string> words{"interview", "garden", "morning", "budget", "harbour", "quiet", "report", "winter",
                                             "station", "letter", "market", "river", "council", "meeting", "evening", "record"};
        for (int page = 0; page < pageCount; ++page) {
            std::vector<testsupport::DrawnText> texts{{"Page " + std::to_string(page + 1) + " of the field notes", 90, 80, 30}};
            for (int line = 0; line < 24; ++line) {
                std::string sentence;
                for (int word = 0; word < 6; ++word) sentence += (word ? " " : "") + words[static_cast<std::size_t>((page * 7 + line * 5 + word * 3) % 16)];
                texts.push_back({sentence, 90, 180 + 55 * line, 22});
            }
            pages.push_back(folder / ("page" + std::to_string(page + 1) + ".png"));
            testsupport::drawTextImage(pages.back(), 1275, 1650, texts);
        }
    }
};

void BM_OCRProcessorBesideTesseract(benchmark::State& state) {
    static OCRBenchPages shared;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    const OCRProcessor processor;
    double oursTotal = 0;
    double theirsTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::size_t lines = 0;
        for (const fs::path& page : shared.pages) lines += processor.recognize(page).front().lines.size();
        oursTotal += platform::secondsSince(start);

        start = Clock::now();
        for (const fs::path& page : shared.pages) {
            const auto result = testsupport::runCommand({"tesseract", page.string(), "-"});
            if (!result.succeeded()) {
                state.SkipWithError(("tesseract failed: " + result.summary()).c_str());
                return;
            }
        }
        theirsTotal += platform::secondsSince(start);
        benchmark::DoNotOptimize(lines);
    }
    const auto pages = static_cast<double>(state.iterations()) * pageCount;
    state.counters["ours_pages_per_s"] = pages / oursTotal;
    state.counters["tesseract_pages_per_s"] = pages / theirsTotal;
    state.counters["ratio"] = theirsTotal / oursTotal;
}
BENCHMARK(BM_OCRProcessorBesideTesseract)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace ocr_bench
} // namespace vellacord
