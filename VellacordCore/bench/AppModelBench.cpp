// The document controller on a three-hour interview (30,000 words): how long a decision and a
// keystroke keep the main thread busy, as a share of one 16 ms frame ("frames" below 1 means
// the window keeps up), and how long the background re-derivation after an edit takes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Review/ReviewDerived.hpp"

namespace app_model_bench {

using vellacord::AppModel;
using vellacord::ReviewDocument;

constexpr int threeHourWords = 30000;
constexpr double frameSeconds = 0.016;

ReviewDocument threeHourInterview() {
    static const std::vector<std::string> common{
        "i", "you", "we", "the", "a", "and", "so", "but", "then", "really", "think", "know", "was", "went",
        "said", "told", "my", "mother", "school", "work", "time", "years", "when", "where", "there", "it",
        "that", "very", "just", "like", "yeah", "okay", "because", "about", "house", "street", "moved", "to",
        "from", "in", "at", "with", "remember", "family", "friend", "doctor", "called", "number", "back."};
    static const std::vector<std::string> special{"Maria", "Lopez", "Leeds", "Oslo", "415-555-0132", "4242"};
    std::mt19937 random(11);
    vellacord::Transcript transcript;
    transcript.source = "three hours.m4a";
    transcript.engine = "bench";
    double t = 0;
    for (int i = 0; i < threeHourWords; ++i) {
        const bool rare = random() % 40 == 0;
        const std::string& text = rare ? special[random() % special.size()] : common[random() % common.size()];
        transcript.words.emplace_back(t, t + 0.3, text, (i / 60) % 2 ? "1" : "2");
        t += 0.36;
    }
    transcript.segments = transcript.words;
    ReviewDocument document(std::move(transcript));
    document.markForRemoval("Maria Lopez", vellacord::IdentifierKind::person);
    return document;
}

// Runs background work at once while `runInline` is set and drops it otherwise.
struct BenchWorker : platform::Executor {
    bool runInline = true;
    void post(std::function<void()> task) override {
        if (runInline) task();
    }
};

struct OpenInterview {
    std::shared_ptr<platform::ManualMainQueue> main = std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<BenchWorker> worker = std::make_shared<BenchWorker>();
    std::shared_ptr<AppModel> model = AppModel::make({}, main, worker);

    OpenInterview() {
        model->setDoc(threeHourInterview());
        while (main->runPending() > 0) {
        }
        worker->runInline = false;
    }
};

// The main thread's time per change as a share of one frame, from the time measured around
// the changes alone.
void reportFrames(benchmark::State& state, std::chrono::steady_clock::duration busy) {
    const double perChange = std::chrono::duration<double>(busy).count() / static_cast<double>(state.iterations());
    state.counters["frames"] = perChange / frameSeconds;
}

void BM_DecisionOnTheMainThread(benchmark::State& state) {
    OpenInterview open;
    AppModel& model = *open.model;
    const vellacord::Finding finding = model.findings().at(model.findings().size() / 2);
    bool keep = false;
    std::chrono::steady_clock::duration busy{};
    for (auto _ : state) {
        keep = !keep;
        const auto start = std::chrono::steady_clock::now();
        model.decide(keep ? std::optional(ReviewDocument::Decision::keep) : std::nullopt, finding, false);
        busy += std::chrono::steady_clock::now() - start;
    }
    if (model.isRechecking()) state.SkipWithError("a decision started a recheck");
    reportFrames(state, busy);
}
BENCHMARK(BM_DecisionOnTheMainThread)->Unit(benchmark::kMillisecond);

void BM_KeystrokeOnTheMainThread(benchmark::State& state) {
    OpenInterview open;
    AppModel& model = *open.model;
    const vellacord::ReviewTurn turn = model.turns().at(model.turns().size() / 2);
    std::string text = turn.text;
    bool toggled = false;
    std::chrono::steady_clock::duration busy{};
    for (auto _ : state) {
        // One typed letter at the end of the turn's last word, then deleted again.
        toggled = !toggled;
        const std::string typed = toggled ? text + "s" : text;
        const auto start = std::chrono::steady_clock::now();
        model.edit([&](ReviewDocument& document) { document.replaceText(turn, typed); });
        busy += std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        // The quiet time ends and the wait of this keystroke runs (its detection is left out).
        open.main->advanceClock(AppModel::editDebounce);
        open.main->runPending();
        state.ResumeTiming();
    }
    reportFrames(state, busy);
}
BENCHMARK(BM_KeystrokeOnTheMainThread)->Unit(benchmark::kMillisecond);

void BM_BackgroundRederivation(benchmark::State& state) {
    const ReviewDocument base = threeHourInterview();
    ReviewDocument edited = base;
    edited.transcript.words[threeHourWords / 2].text += "s";
    bool flip = false;
    for (auto _ : state) {
        // Each run follows a change of a word, so detection runs in full.
        flip = !flip;
        benchmark::DoNotOptimize(vellacord::ReviewDerived(flip ? edited : base));
    }
    state.SetItemsProcessed(state.iterations() * threeHourWords);
}
BENCHMARK(BM_BackgroundRederivation)->Unit(benchmark::kMillisecond);

} // namespace app_model_bench
