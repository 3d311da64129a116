// The transcript list on a three-hour interview (30,000 words in over 2,000 turns), offscreen:
// how long the transcript takes to show, to scroll to its last turn, and to restyle when the
// played word moves on. "of100ms" compares the first two with a tenth of a second, "frames" the
// last with one 16 ms frame; below 1 the window keeps up.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QScrollBar>

#include "Platform/Dispatch/MainQueue.hpp"
#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Views/FindBar.hpp"
#include "VellacordApp/Views/TranscriptList.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"

namespace {

using vellacord::AppModel;
using vellacord::ReviewDocument;
using Seconds = std::chrono::duration<double>;

// At 0.36 seconds from one word to the next, 30,000 words last 10,800 seconds, which is three
// hours.
constexpr int threeHourWords = 30000;

// Builds the interview from a random generator with a fixed seed, so every run measures the same
// document. Two speakers alternate in stretches of 4 to 23 words, 13.5 on average, which comes to
// roughly 2,200 turns.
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
    int speaker = 0;
    int left = 0;
    for (int i = 0; i < threeHourWords; ++i) {
        // Zero means the current speaker has finished. It also starts that way, so the first word
        // opens a turn.
        if (left == 0) {
            speaker = 1 - speaker;
            left = 4 + static_cast<int>(random() % 20);
        }
        --left;
        // About one word in 40 comes from the special list, some 750 in the whole interview.
        const bool rare = random() % 40 == 0;
        const std::string& text = rare ? special[random() % special.size()] : common[random() % common.size()];
        transcript.words.emplace_back(t, t + 0.3, text, speaker ? "1" : "2");
        t += 0.36;
    }
    // Copied before the transcript is moved into the document; each word also serves as a segment
    // of its own.
    transcript.segments = transcript.words;
    ReviewDocument document(std::move(transcript));
    document.markForRemoval("Maria Lopez", vellacord::IdentifierKind::person);
    return document;
}

// Runs each task inside post(), on the caller's thread, so background work is finished when post()
// returns and no thread timing enters the results.
struct InlineWorker : platform::Executor {
    void post(std::function<void()> task) override { task(); }
};

struct OpenInterview {
    // Tasks for this queue wait until runPending() is called. It is declared before the model
    // because the model's initialiser uses it.
    std::shared_ptr<platform::ManualMainQueue> main = std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<AppModel> model = AppModel::make({}, main, std::make_shared<InlineWorker>());
    std::unique_ptr<vellacord::app::ModelSignals> signals;

    OpenInterview() {
        model->setDoc(threeHourInterview());
        // Repeats until a pass runs nothing, since a task may queue another.
        while (main->runPending() > 0) {
        }
        signals = std::make_unique<vellacord::app::ModelSignals>(*model);
    }
};

// Handling the pending events before returning puts the layout and painting they cause inside the
// measured time. The signals must outlive the pane.
std::unique_ptr<vellacord::app::TranscriptPane> showPane(vellacord::app::ModelSignals& signals) {
    auto pane = std::make_unique<vellacord::app::TranscriptPane>(signals);
    pane->resize(1000, 700);
    pane->show();
    QApplication::processEvents();
    return pane;
}

void BM_ShowThreeHourTranscript(benchmark::State& state) {
    OpenInterview open;
    if (open.model->turns().size() < 2000) state.SkipWithError("fewer than 2,000 turns");
    Seconds busy{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto pane = showPane(*open.signals);
        busy += std::chrono::steady_clock::now() - start;
        // Taking the old pane down is left out of both the benchmark's clock and the busy total.
        state.PauseTiming();
        pane.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["turns"] = static_cast<double>(open.model->turns().size());
    // The mean time per pass in tenths of a second: 50 ms gives 0.5.
    state.counters["of100ms"] = busy.count() / static_cast<double>(state.iterations()) / 0.1;
}
BENCHMARK(BM_ShowThreeHourTranscript)->Unit(benchmark::kMillisecond);

void BM_ScrollToTheLastTurn(benchmark::State& state) {
    OpenInterview open;
    auto pane = showPane(*open.signals);
    vellacord::app::TranscriptList& list = *pane->list();
    const std::size_t last = open.model->turns().size() - 1;
    Seconds busy{};
    for (auto _ : state) {
        state.PauseTiming();
        // Going back to the top is not timed, and it makes each pass cover the whole distance
        // again.
        list.verticalScrollBar()->setValue(0);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        open.model->setScrollToTurn(last);
        busy += std::chrono::steady_clock::now() - start;
    }
    // Checked once after the loop, so a scroll that did not reach the last turn is reported as an
    // error and not as a fast result.
    if (!list.rowRect(last)) state.SkipWithError("the last turn is not in view");
    state.counters["of100ms"] = busy.count() / static_cast<double>(state.iterations()) / 0.1;
}
BENCHMARK(BM_ScrollToTheLastTurn)->Unit(benchmark::kMillisecond);

void BM_RestyleWhenThePlayedWordMoves(benchmark::State& state) {
    OpenInterview open;
    auto pane = showPane(*open.signals);
    const auto& words = open.model->doc()->transcript.words;
    std::size_t word = 10;
    Seconds busy{};
    for (auto _ : state) {
        // Steps through words 1 to 200 and round again: 10 gives 11, 200 gives 1. As a turn has at
        // most 23 words, the steps cross turn boundaries as well as moving within a turn.
        word = word % 200 + 1;
        const auto start = std::chrono::steady_clock::now();
        // Aims 0.1 seconds into a word that lasts 0.3, so the time falls inside the word and not
        // in the gap after it. Word 11 starts at 3.96, so the playhead goes to 4.06.
        open.model->playhead().update(words[word].start + 0.1, false);
        busy += std::chrono::steady_clock::now() - start;
    }
    state.counters["frames"] = busy.count() / static_cast<double>(state.iterations()) / 0.016;
}
BENCHMARK(BM_RestyleWhenThePlayedWordMoves)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Both variables are set before QApplication is made, which picks its platform then. A
    // platform already set in the environment is kept, while the motion setting is always
    // replaced.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VELLACORD_REDUCE_MOTION", "1", 1);
    // Takes Qt's own options out of argc and argv first; the benchmark library then takes its own,
    // and whatever is left ends the run with status 1.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
