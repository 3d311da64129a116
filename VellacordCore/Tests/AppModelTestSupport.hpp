#pragma once
// The document controller under test: a hand-pumped main queue with a hand clock, a worker the
// test runs by hand, and the application's seams answered by the test (a player whose ticks the
// test sends, scripted panels, an undo stack).

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CoreTestSupport.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"

namespace vellacord::testing {

/// Background work that runs only when the test says so, on the test's thread.
class HandWorker : public platform::Executor {
public:
    void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    /// Runs the tasks posted so far; returns how many ran.
    std::size_t runPending() {
        std::deque<std::function<void()>> batch;
        batch.swap(tasks);
        for (auto& task : batch) task();
        return batch.size();
    }
    std::deque<std::function<void()>> tasks;
};

/// What the test sees of a player the controller made.
struct PlayerLog {
    std::filesystem::path file;
    std::optional<double> duration;
    std::vector<double> seeks;
    std::vector<float> rates;
    int pauses = 0;
    std::map<platform::MediaPlayer::TimeObserverToken, platform::MediaPlayer::TimeObserver> observers;
    std::vector<platform::MediaPlayer::TimeObserverToken> removed;
    bool destroyed = false;

    /// Sends a position to every observer, as the player does while playing.
    void tick(double seconds) const {
        const auto current = observers;
        for (const auto& [token, observer] : current) observer(seconds);
    }
};

class TestPlayer : public platform::MediaPlayer {
public:
    explicit TestPlayer(std::shared_ptr<PlayerLog> log) : log_(std::move(log)) {}
    ~TestPlayer() override { log_->destroyed = true; }
    TimeObserverToken addPeriodicTimeObserver(std::chrono::nanoseconds, TimeObserver observer) override {
        const TimeObserverToken token = next_++;
        log_->observers.emplace(token, std::move(observer));
        return token;
    }
    void removeTimeObserver(TimeObserverToken token) override {
        log_->observers.erase(token);
        log_->removed.push_back(token);
    }
    void pause() override { ++log_->pauses; }
    void setRate(float rate) override { log_->rates.push_back(rate); }
    void seek(double seconds) override { log_->seeks.push_back(seconds); }
    std::optional<double> duration() const override { return log_->duration; }

private:
    std::shared_ptr<PlayerLog> log_;
    TimeObserverToken next_ = 1;
};

/// Panels that give the answers the test put in, and keep what they were asked.
class ScriptedPanels : public Panels {
public:
    std::deque<std::optional<std::filesystem::path>> saveAnswers;
    std::deque<std::vector<std::filesystem::path>> openAnswers;
    std::deque<UnsavedChangesAnswer> unsavedAnswers;
    std::vector<SavePanelRequest> saveRequests;
    std::vector<OpenPanelRequest> openRequests;
    std::vector<std::string> unsavedQuestions;
    std::vector<UnsavedChangesMoment> unsavedMoments;

    std::optional<std::filesystem::path> runSavePanel(const SavePanelRequest& request) override {
        saveRequests.push_back(request);
        if (saveAnswers.empty()) return std::nullopt;
        auto answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    std::vector<std::filesystem::path> runOpenPanel(const OpenPanelRequest& request) override {
        openRequests.push_back(request);
        if (openAnswers.empty()) return {};
        auto answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    UnsavedChangesAnswer askToSaveChanges(const std::string& documentName, UnsavedChangesMoment moment) override {
        unsavedQuestions.push_back(documentName);
        unsavedMoments.push_back(moment);
        if (unsavedAnswers.empty()) return UnsavedChangesAnswer::cancel;
        auto answer = unsavedAnswers.front();
        unsavedAnswers.pop_front();
        return answer;
    }
};

/// An undo stack with the usual rules: a step registered while undoing is the redo step, one
/// registered while redoing (or by a new change) is an undo step; a new change clears redo.
class UndoStack : public UndoManager {
public:
    void registerUndo(std::function<void()> handler) override {
        if (undoing_) {
            redo_.push_back(std::move(handler));
        } else {
            undo_.push_back(std::move(handler));
            if (!redoing_) redo_.clear();
        }
    }
    void setActionName(const std::string& name) override { actionNames.push_back(name); }
    void removeAllActions() override {
        undo_.clear();
        redo_.clear();
    }

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    void undo() {
        ASSERT_TRUE(canUndo());
        auto step = std::move(undo_.back());
        undo_.pop_back();
        undoing_ = true;
        step();
        undoing_ = false;
    }
    void redo() {
        ASSERT_TRUE(canRedo());
        auto step = std::move(redo_.back());
        redo_.pop_back();
        redoing_ = true;
        step();
        redoing_ = false;
    }
    std::vector<std::string> actionNames;

private:
    std::vector<std::function<void()>> undo_;
    std::vector<std::function<void()>> redo_;
    bool undoing_ = false;
    bool redoing_ = false;
};

/// A controller with every seam answered by the test.
struct ControllerRig {
    std::shared_ptr<platform::ManualMainQueue> main = std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<HandWorker> worker = std::make_shared<HandWorker>();
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    std::vector<std::shared_ptr<PlayerLog>> players;
    /// Files handed to the transcription seam.
    std::vector<std::filesystem::path> transcribed;
    std::shared_ptr<AppModel> model;
    std::vector<AppModel::Field> changes;

    explicit ControllerRig(TranscriptionQueue::Job queueJob = nullptr) {
        AppModelSeams seams;
        seams.panels = panels;
        seams.makePlayer = [this](const std::filesystem::path& file) -> std::unique_ptr<platform::MediaPlayer> {
            auto log = std::make_shared<PlayerLog>();
            log->file = file;
            players.push_back(log);
            return std::make_unique<TestPlayer>(log);
        };
        seams.transcribe = [this](AppModel&, const std::filesystem::path& file, const std::optional<std::string>&,
                                  const std::vector<double>&) { transcribed.push_back(file); };
        seams.queueJob = std::move(queueJob);
        model = AppModel::make(std::move(seams), main, worker);
        model->addChangeObserver([this](AppModel::Field field) { changes.push_back(field); });
    }

    /// Runs main-queue and worker tasks until neither has any left (delayed tasks stay delayed).
    void settle() {
        for (int round = 0; round < 100; ++round) {
            const std::size_t ran = main->runPending() + worker->runPending();
            if (ran == 0) return;
        }
        FAIL() << "the controller kept posting work";
    }
    /// Moves the hand clock and settles.
    void advance(std::chrono::milliseconds duration) {
        main->advanceClock(duration);
        settle();
    }
    bool changed(AppModel::Field field) const {
        return std::find(changes.begin(), changes.end(), field) != changes.end();
    }
};

/// One word a second, spoken by "A" until a word ends with "|", then by "B", and so on; the
/// bar is not part of the word.
inline ReviewDocument documentFromText(const std::string& text) {
    std::vector<Segment> words;
    std::istringstream stream(text);
    std::string piece;
    double t = 0;
    char speaker = 'A';
    while (stream >> piece) {
        const bool turnEnds = piece.size() > 1 && piece.back() == '|';
        if (turnEnds) piece.pop_back();
        words.emplace_back(t, t + 0.8, piece, std::string(1, speaker));
        if (turnEnds) ++speaker;
        t += 1;
    }
    return ReviewDocument(transcriptOf(std::move(words)));
}

/// Lower-case names the user marked, so only they are found, whatever the taggers know.
inline ReviewDocument namesDocument() {
    auto document = documentFromText("so anna met bob in town| then bob saw carl there| and anna left early");
    document.markForRemoval("anna", IdentifierKind::person);
    document.markForRemoval("bob", IdentifierKind::person);
    document.markForRemoval("carl", IdentifierKind::person);
    return document;
}

} // namespace vellacord::testing
