// Writing a searchable PDF page (picture encoding included) beside recognising the same page:
// a letter page at 300 dpi (2550 × 3300 pixels) with a heading and 60 lines of text, one thread
// (OMP_THREAD_LIMIT=1). The counters give milliseconds per page for both and their ratio
// (writing / recognition); the goal is a ratio below 0.1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/System/Uptime.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"
#include "VellacordCore/OCR/OCRProcessor.hpp"
#include "VellacordCore/OCR/SearchablePDF.hpp"

namespace vellacord {
namespace searchable_pdf_bench {

namespace fs = std::filesystem;

// Times recognition and PDF writing one after the other on a single synthetic page. The fixture
// draws the page and renders it once, outside both timings. Each iteration then recognises that
// image and passes the result to a new writer, so the PDF carries the text just found.
struct SearchablePDFBenchPage {
    testsupport::TemporaryDirectory folder{"vellacord-pdf-bench"};
    platform::Image image;

    SearchablePDFBenchPage() {
        const std::vector<std::string> words{"interview", "garden", "morning", "budget", "harbour", "quiet", "report", "winter",
                                             "station", "letter", "market", "river", "council", "meeting", "evening", "record"};
        std::vector<testsupport::DrawnText> texts{{"Minutes of the harbour council, spring session", 180, 120, 60}};
        for (int line = 0; line < 60; ++line) {
            std::string sentence;
            for (int word = 0; word < 8; ++word) sentence += (word ? " " : "") + words[static_cast<std::size_t>((line * 5 + word * 3) % 16)];
            texts.push_back({sentence, 180, 280 + 48 * line, 34});
        }
        const fs::path page = folder / "letter.png";
        testsupport::drawTextImage(page, 2550, 3300, texts);
        image = OCRProcessor().renderPage(page, 0);
    }
};

void BM_SearchablePDFPageBesideRecognition(benchmark::State& state) {
    static SearchablePDFBenchPage shared;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    const OCRProcessor processor;
    double recognitionTotal = 0;
    double writingTotal = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const OCRPage page = processor.recognize(shared.image, "letter.png", 1);
        recognitionTotal += platform::secondsSince(start);
        // Overwritten each time, so the counter shows the last iteration's lines, not a sum.
        lines = page.lines.size();

        start = std::chrono::steady_clock::now();
        // Opening, appending and finishing all fall inside the writing time, and every iteration
        // writes to the same path.
        SearchablePDF::Writer writer(shared.folder / "letter.searchable.pdf");
        writer.append(shared.image, page);
        writer.finish();
        writingTotal += platform::secondsSince(start);
    }
    const auto pages = static_cast<double>(state.iterations());
    state.counters["recognition_ms_per_page"] = 1000 * recognitionTotal / pages;
    state.counters["pdf_ms_per_page"] = 1000 * writingTotal / pages;
    // A ratio of totals: 0.3 s of writing beside 6 s of recognition gives 0.05.
    state.counters["ratio"] = writingTotal / recognitionTotal;
    state.counters["lines"] = static_cast<double>(lines);
    // Read after the loop, when the last writer has finished the file.
    state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(shared.folder / "letter.searchable.pdf"));
}
BENCHMARK(BM_SearchablePDFPageBesideRecognition)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace searchable_pdf_bench
} // namespace vellacord
