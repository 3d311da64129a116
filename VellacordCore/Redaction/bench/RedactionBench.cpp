// Identifier detection and its derivations over an interview-length transcript (about 8,000
// words, an hour of talk): a full detection run, a review lookup that finds the cached findings,
// the derived review state, a redacted copy, and Replace All counting while the user types.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "VellacordCore/Review/ReplaceAll.hpp"
#include "VellacordCore/Review/ReviewDerived.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace {

using namespace vellacord;

// The generated transcript has this many words; at 0.4 seconds a word that makes 3,200 seconds of
// talk, about 53 minutes.
constexpr int interviewWords = 8000;

// Builds the same transcript on each run: the generator has a fixed seed and its raw output is
// reduced with %, so no library-dependent distribution can change the words between platforms.
Transcript interview() {
    static const std::vector<std::string> common{
        "i", "you", "we", "the", "a", "and", "so", "but", "then", "really", "think", "know", "was", "went",
        "said", "told", "my", "mother", "school", "work", "time", "years", "when", "where", "there", "it",
        "that", "very", "just", "like", "yeah", "okay", "because", "about", "house", "street", "moved", "to",
        "from", "in", "at", "with", "remember", "family", "friend", "doctor", "called", "number", "back."};
    static const std::vector<std::string> special{"Maria", "Lopez", "Leeds", "Oslo", "415-555-0132", "4242"};
    std::mt19937 random(7);
    Transcript transcript;
    transcript.source = "interview.m4a";
    transcript.engine = "bench";
    double t = 0;
    for (int i = 0; i < interviewWords; ++i) {
        // About one word in 40, some 200 of the 8,000, comes from the list of names, places and
        // numbers.
        const bool rare = random() % 40 == 0;
        const std::string& text = rare ? special[random() % special.size()] : common[random() % common.size()];
        // The last argument changes every 60 words: "2" for words 0 to 59, "1" for 60 to 119, and
        // so on. Each word lasts 0.3 seconds and leaves a gap of 0.1.
        transcript.words.emplace_back(t, t + 0.3, text, (i / 60) % 2 ? "1" : "2");
        t += 0.4;
    }
    transcript.segments = transcript.words;
    return transcript;
}

ReviewDocument document() {
    ReviewDocument made(interview());
    made.markForRemoval("Maria Lopez", IdentifierKind::person);
    return made;
}

void BM_DetectionRun(benchmark::State& state) {
    const ReviewDocument base = document();
    // Taken from the document before the loop, so the loop times the redactor itself and not the
    // document's findings().
    const Redactor redactor = base.redactor();
    for (auto _ : state) benchmark::DoNotOptimize(redactor.findingsReport(base.transcript.words));
    state.SetItemsProcessed(state.iterations() * interviewWords);
}
BENCHMARK(BM_DetectionRun)->Unit(benchmark::kMillisecond);

// One name said over and over: every word is tagged and the run merges into one finding.
void BM_AdjacentNameRun(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<Segment> words;
    words.reserve(count);
    for (std::size_t i = 0; i < count; ++i) words.emplace_back(i * 0.4, i * 0.4 + 0.3, "José", "1");
    const Redactor redactor(IdentifierKinds::defaults(), Detection::both);
    for (auto _ : state) benchmark::DoNotOptimize(redactor.findingsReport(words));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
// The sizes differ by a factor of four, so a cost that grows linearly shows as about four times
// the time.
BENCHMARK(BM_AdjacentNameRun)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CachedLookup(benchmark::State& state) {
    const ReviewDocument base = document();
    (void)base.findings();
    // The findings() call before the loop is not timed, so the first computation stays out of the
    // measured lookups.
    for (auto _ : state) benchmark::DoNotOptimize(base.findings());
    state.SetItemsProcessed(state.iterations() * interviewWords);
}
BENCHMARK(BM_CachedLookup)->Unit(benchmark::kMicrosecond);

void BM_ReviewDerived(benchmark::State& state) {
    const ReviewDocument base = document();
    (void)base.findings();
    for (auto _ : state) benchmark::DoNotOptimize(ReviewDerived(base));
}
BENCHMARK(BM_ReviewDerived)->Unit(benchmark::kMillisecond);

void BM_RedactedCopy(benchmark::State& state) {
    const ReviewDocument base = document();
    (void)base.findings();
    for (auto _ : state) {
        // Made anew in each pass, so that no pass starts with a key an earlier one has used; its
        // construction is timed too.
        RedactionKey key;
        benchmark::DoNotOptimize(base.redacted(key));
    }
}
BENCHMARK(BM_RedactedCopy)->Unit(benchmark::kMillisecond);

void BM_ReplaceAllCount(benchmark::State& state) {
    const ReviewDocument base = document();
    // The turns are built once, outside the timing, so the loop measures the counting alone.
    const auto turns = base.turns(6);
    for (auto _ : state) benchmark::DoNotOptimize(ReplaceAll::count("maria lopez", base, turns));
    state.SetItemsProcessed(state.iterations() * interviewWords);
}
BENCHMARK(BM_ReplaceAllCount)->Unit(benchmark::kMillisecond);

} // namespace
// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
