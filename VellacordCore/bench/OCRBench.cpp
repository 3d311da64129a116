// Pages per second of OCRProcessor beside the tesseract command line on the same 20 rendered
// pages, in one run, both on one thread (OMP_THREAD_LIMIT=1 for the command; the processor keeps
// each engine on its thread). The counters give both rates and their ratio (ours / tesseract);
// the goal is a ratio of at least 1.0: the processor loads its model once, the command once per
// page.
//
// The second benchmark turns a ten-page colour scan at 300 dpi (a PDF of JPEG pages, as scanners
// write them) into a searchable PDF the way the OCR batch does, beside `tesseract list out pdf`
// making one searchable PDF of the same pages: the very pixels the processor recognises, as PNG
// files, read by the command with one model load for the whole list. Both run on one thread and
// take turns. With the argument 0 the command writes plain text instead, the least it can do with
// the pages. The counters give seconds per page for both and their ratio (ours / tesseract),
// whose goal is at most 1.0, in wall-clock time and in processor time (this process's beside the
// command's, which holds better on a busy machine).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Image/ImageSource.hpp"
#include "Platform/PDF/PdfWriter.hpp"
#include "Platform/System/Uptime.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"
#include "VellacordCore/OCR/OCRPageSource.hpp"
#include "VellacordCore/OCR/OCRProcessor.hpp"
#include "VellacordCore/OCR/SearchablePDF.hpp"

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

constexpr int scanPageCount = 10;

/// The image as a binary PPM file (RGB over white paper; the pages have no transparency).
void writePpm(const platform::Image& image, const fs::path& path) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << image.width() << " " << image.height() << "\n255\n";
    std::vector<char> row(static_cast<std::size_t>(image.width()) * 3);
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* pixel = image.pixel(0, y);
        for (int x = 0; x < image.width(); ++x, pixel += 4) {
            for (int channel = 0; channel < 3; ++channel) row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(channel)] = static_cast<char>(pixel[channel]);
        }
        file.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

// Ten letter pages at 300 dpi (2550 × 3300 pixels) on cream paper, each with a heading and 60
// lines, stored as a PDF of JPEG pictures; and the pages as the processor renders them, as PNG.
struct OCRScanPages {
    testsupport::TemporaryDirectory folder{"vellacord-ocr-scan-bench"};
    fs::path scan;
    fs::path pageList;

    OCRScanPages() {
        const std::vector<std::string> words{"interview", "garden", "morning", "budget", "harbour", "quiet", "report", "winter",
                                             "station", "letter", "market", "river", "council", "meeting", "evening", "record"};
        scan = folder / "scan.pdf";
        {
            platform::PdfWriter writer(scan);
            for (int page = 0; page < scanPageCount; ++page) {
                std::vector<testsupport::DrawnText> texts{{"Minutes of the harbour council, page " + std::to_string(page + 1), 180, 120, 60}};
                for (int line = 0; line < 60; ++line) {
                    std::string sentence;
                    for (int word = 0; word < 8; ++word) sentence += (word ? " " : "") + words[static_cast<std::size_t>((page * 7 + line * 5 + word * 3) % 16)];
                    texts.push_back({sentence, 180, 280 + 48 * line, 34});
                }
                const fs::path picture = folder / ("drawn" + std::to_string(page + 1) + ".png");
                testsupport::drawTextImage(picture, 2550, 3300, texts, {"+level-colors", "black,#f6f0e1"});
                const auto image = platform::ImageSource::open(picture)->thumbnail(0, 5000);
                writer.addPage(612, 792, *image, platform::PdfBox{0, 0, 612, 792}, {});
            }
            writer.finish();
        }
        OCRPageSource source(scan, OCROptions{});
        std::ofstream list(pageList = folder / "pages.txt");
        for (int page = 0; page < scanPageCount; ++page) {
            const fs::path ppm = folder / ("page" + std::to_string(page + 1) + ".ppm");
            const fs::path png = folder / ("page" + std::to_string(page + 1) + ".png");
            writePpm(*source.render(page), ppm);
            testsupport::runConvert({ppm.string(), png.string()});
            fs::remove(ppm);
            list << png.string() << "\n";
        }
    }
};

double processSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_ScanToSearchablePDFBesideTesseract(benchmark::State& state) {
    static OCRScanPages shared;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    const OCRProcessor processor;
    const fs::path ours = shared.folder / "ours.searchable.pdf";
    const fs::path theirs = shared.folder / "theirs";
    double oursTotal = 0;
    double theirsTotal = 0;
    double oursCPU = 0;
    double theirsCPU = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        double cpuStart = processSeconds(RUSAGE_SELF);
        SearchablePDF::Writer writer(ours);
        processor.recognizePages(shared.scan, [&](const platform::Image& image, const OCRPage& page) {
            writer.append(image, page);
            lines += page.lines.size();
        });
        writer.finish();
        oursTotal += platform::secondsSince(start);
        oursCPU += processSeconds(RUSAGE_SELF) - cpuStart;

        start = Clock::now();
        cpuStart = processSeconds(RUSAGE_CHILDREN);
        const auto result = testsupport::runCommand({"tesseract", shared.pageList.string(), theirs.string(), state.range(0) ? "pdf" : "txt"});
        if (!result.succeeded()) {
            state.SkipWithError(("tesseract failed: " + result.summary()).c_str());
            return;
        }
        theirsTotal += platform::secondsSince(start);
        theirsCPU += processSeconds(RUSAGE_CHILDREN) - cpuStart;
    }
    const auto pages = static_cast<double>(state.iterations()) * scanPageCount;
    state.counters["ours_s_per_page"] = oursTotal / pages;
    state.counters["tesseract_s_per_page"] = theirsTotal / pages;
    state.counters["ratio"] = oursTotal / theirsTotal;
    state.counters["ours_cpu_s_per_page"] = oursCPU / pages;
    state.counters["tesseract_cpu_s_per_page"] = theirsCPU / pages;
    state.counters["cpu_ratio"] = oursCPU / theirsCPU;
    state.counters["lines_per_page"] = static_cast<double>(lines) / pages;
}
BENCHMARK(BM_ScanToSearchablePDFBesideTesseract)->ArgName("tesseract_pdf")->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// What the processor adds to recognition on the same scan: every page rendered by the page source
// and written into a searchable PDF (without text), in milliseconds per page.
void BM_ScanPagesRenderedAndWritten(benchmark::State& state) {
    static OCRScanPages shared;
    const fs::path output = shared.folder / "pictures.pdf";
    const auto start = Clock::now();
    for (auto _ : state) {
        const OCRPageSource source(shared.scan, OCROptions{});
        SearchablePDF::Writer writer(output);
        for (std::int64_t page = 0; page < source.pageCount(); ++page) {
            const auto image = source.render(page);
            writer.append(*image, OCRPage{"scan.pdf", page + 1, image->width(), image->height(), {}});
        }
        writer.finish();
    }
    state.counters["ms_per_page"] = 1000 * platform::secondsSince(start) / (static_cast<double>(state.iterations()) * scanPageCount);
}
BENCHMARK(BM_ScanPagesRenderedAndWritten)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace ocr_bench
} // namespace vellacord
