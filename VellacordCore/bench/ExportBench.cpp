// Every export of a long interview: three hours, 30,000 words, three speakers taking turns, in
// English and in Japanese (whose captions re-cut the recogniser's words with the dictionary).
// Each export should take well under a second.

#include <benchmark/benchmark.h>

#include "VellacordCore/Export/CJKJoining.hpp"
#include "VellacordCore/Export/DOCXExport.hpp"
#include "VellacordCore/Export/HTMLExport.hpp"
#include "VellacordCore/Export/QDAExports.hpp"
#include "VellacordCore/Export/TextExports.hpp"

namespace vellacord {
namespace export_bench {

// Builds the same transcript on each call, with no randomness, so runs can be compared. Both
// vocabularies have 15 entries, so the 30,000 words repeat either list 2,000 times.
Transcript longInterview(bool japanese) {
    static const std::vector<std::string> english = {"so", "we", "moved", "to", "the", "city", "when", "I",
                                                     "was", "twelve,", "and", "honestly", "it", "felt", "huge."};
    static const std::vector<std::string> japaneseWords = {"私", "は", "十二", "歳", "の", "時", "に", "東京",
                                                           "へ", "引っ越し", "ました", "。", "本当", "に", "大きかった。"};
    const auto& vocabulary = japanese ? japaneseWords : english;
    Transcript transcript;
    transcript.source = "Long interview.m4a";
    transcript.locale = japanese ? "ja-JP" : "en-US";
    transcript.engine = "Parakeet TDT 0.6B (on device)";
    constexpr int wordCount = 30'000;
    constexpr double seconds = 3 * 3600;
    // 10,800 s over 30,000 words gives 0.36 s a word. Each word lasts 80% of that, 0.288 s,
    // leaving a gap of 0.072 s before the next.
    constexpr double step = seconds / wordCount;
    const std::string speakers[] = {"S1", "S2", "S3"};
    std::vector<Segment> segmentWords;
    for (int i = 0; i < wordCount; ++i) {
        const double start = i * step;
        // Words 0 to 119 belong to S1, 120 to 239 to S2, 240 to 359 to S3, and word 360 returns to
        // S1; a turn lasts 43.2 s.
        const std::string& speaker = speakers[(i / 120) % 3]; // a new speaker every 120 words
        transcript.words.emplace_back(start, start + step * 0.8, vocabulary[i % vocabulary.size()], speaker);
        segmentWords.push_back(transcript.words.back());
        // A segment closes at 12 words, at the last word, or when the next word has another
        // speaker, so it never mixes speakers. The end test comes before the look at word i + 1.
        // The first segment closes at i = 11 and runs from 0 to 4.248 s. As 120 is a multiple of
        // 12, turns end on full segments, 2,500 in all.
        if (segmentWords.size() == 12 || i + 1 == wordCount || speakers[((i + 1) / 120) % 3] != speaker) {
            std::vector<std::string> texts;
            for (const auto& w : segmentWords) texts.push_back(w.text);
            transcript.segments.emplace_back(segmentWords.front().start, segmentWords.back().end, joinWordTexts(texts),
                                             speaker);
            segmentWords.clear();
        }
    }
    return transcript;
}

// S3 is left without a name, so the exports meet both named and unnamed speakers. Without a layout
// argument the options carry no caption layout, which is what the benchmarks by segment use.
ExportOptions benchOptions(std::optional<CaptionLayout> layout = std::nullopt) {
    TextMap<std::string> names;
    names["S1"] = "Interviewer";
    names["S2"] = "Ana";
    return ExportOptions(names, TranscriptTheme::paper, false, std::nullopt,
                         ConsentAppendix{{{"Consent", "Recorded verbally"}}}, layout);
}

// Shared body of the benchmarks below: `write` turns the transcript into any result that has
// `size()`.
template <class Export>
void run(benchmark::State& state, bool japanese, Export&& write) {
    // Built ahead of the loop, so generating the interview is not timed. The options are made
    // inside `write` and do count, though they are tiny beside the export.
    const Transcript transcript = longInterview(japanese);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto result = write(transcript);
        bytes = result.size();
        // Keeps the compiler from dropping an export whose result is otherwise used only for its
        // size.
        benchmark::DoNotOptimize(result);
    }
    // Size of the last export, not a sum over the iterations; the word count is likewise that of
    // one transcript, 30,000.
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["words"] = static_cast<double>(transcript.words.size());
}

void PlainText(benchmark::State& s) { run(s, false, [](const Transcript& t) { return TextExports::plain(t, benchOptions()); }); }
void Markdown(benchmark::State& s) { run(s, false, [](const Transcript& t) { return TextExports::markdown(t, benchOptions()); }); }
void WebVttBySegment(benchmark::State& s) { run(s, false, [](const Transcript& t) { return TextExports::vtt(t, benchOptions()); }); }
void SrtBySegment(benchmark::State& s) { run(s, false, [](const Transcript& t) { return TextExports::srt(t, benchOptions()); }); }
// The benchmark's argument picks the language: 0 for English, 1 for Japanese. Passing a
// `CaptionLayout` is what sets this apart from `SrtBySegment`.
void SrtCaptions(benchmark::State& s) {
    run(s, s.range(0) != 0, [](const Transcript& t) { return TextExports::srt(t, benchOptions(CaptionLayout::standard)); });
}
// Uses the one-line layout where `SrtCaptions` uses the standard one, so the two differ in layout
// as well as format.
void WebVttCaptions(benchmark::State& s) {
    run(s, s.range(0) != 0, [](const Transcript& t) { return TextExports::vtt(t, benchOptions(CaptionLayout::oneLine)); });
}
void WordDocument(benchmark::State& s) { run(s, false, [](const Transcript& t) { return DOCXExport::data(t, benchOptions()); }); }
void WebPage(benchmark::State& s) { run(s, false, [](const Transcript& t) { return HTMLExport::page(t, benchOptions()); }); }
void NVivo(benchmark::State& s) { run(s, false, [](const Transcript& t) { return QDAExports::nvivo(t, benchOptions()); }); }
void AtlasTi(benchmark::State& s) { run(s, false, [](const Transcript& t) { return QDAExports::atlasti(t, benchOptions()); }); }
void Dedoose(benchmark::State& s) { run(s, false, [](const Transcript& t) { return QDAExports::dedoose(t, benchOptions()); }); }
// Same export and options as `Markdown`, so the difference between the two timings comes from the
// Japanese text.
void JapaneseMarkdown(benchmark::State& s) { run(s, true, [](const Transcript& t) { return TextExports::markdown(t, benchOptions()); }); }

BENCHMARK(PlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(Markdown)->Unit(benchmark::kMillisecond);
BENCHMARK(WebVttBySegment)->Unit(benchmark::kMillisecond);
BENCHMARK(SrtBySegment)->Unit(benchmark::kMillisecond);
// Registers two runs, reported as japanese:0 and japanese:1.
BENCHMARK(SrtCaptions)->Arg(0)->Arg(1)->ArgName("japanese")->Unit(benchmark::kMillisecond);
BENCHMARK(WebVttCaptions)->Arg(0)->Arg(1)->ArgName("japanese")->Unit(benchmark::kMillisecond);
BENCHMARK(WordDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(WebPage)->Unit(benchmark::kMillisecond);
BENCHMARK(NVivo)->Unit(benchmark::kMillisecond);
BENCHMARK(AtlasTi)->Unit(benchmark::kMillisecond);
BENCHMARK(Dedoose)->Unit(benchmark::kMillisecond);
BENCHMARK(JapaneseMarkdown)->Unit(benchmark::kMillisecond);

} // namespace export_bench
} // namespace vellacord

// Defines `main`, so no other source linked into this program may define one.
BENCHMARK_MAIN();
