/*
 * Answers the window from plain members and notifies the observers of one topic after a change, so
 * a view can be tested without a recorder or an engine. Preference setters keep the value, write
 * it to the settings and publish the state topic. Library edits all end in libraryChanged, which
 * checks the chosen style, saves and publishes, while history edits go to the store directly. The
 * library and history are loaded once, in the constructor, so files a test wants read must be in
 * the folder before that.
 */
#pragma once
// A dictation service for the window's tests: the library and history live in a real dictation
// store in a temporary folder, the settings in a settings file of the test's own, and the
// phase, level, message and typing access are set by the test. Operations that the window only
// calls (start, stop, cancel) are counted.

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordApp/Views/Dictation/DictationPort.hpp"
#include "VellacordCore/Dictation/DictationStore.hpp"

namespace vellacord::app::testing {

class DictationTestPort : public DictationPort {
public:
    // The settings are held by reference and must outlive the port. Only the style is read from
    // them; the history and typing preferences start from the member defaults whatever the
    // settings hold.
    DictationTestPort(std::filesystem::path root, platform::UserDefaults& defaults)
        : store(std::move(root)), defaults_(defaults) {
        library_ = store.loadLibrary();
        history_ = store.loadHistory();
        styleID_ = defaults_.stringForKey("dictationStyle").value_or(DictationStyle::clean().id);
    }

    Phase phase() const override { return phase_; }
    double level() const override { return level_; }
    std::optional<std::string> message() const override { return message_; }
    const DictationLibrary& library() const override { return library_; }
    const DictationHistory& history() const override { return history_; }
    std::string styleID() const override { return styleID_; }
    bool keepHistory() const override { return keepHistory_; }
    std::int64_t historyDays() const override { return historyDays_; }
    bool autoType() const override { return autoType_; }
    bool accessibilityAllowed() const override { return accessibilityAllowed_; }
    std::string shortcutName() const override { return "Ctrl+Alt+Space"; }
    std::optional<std::string> passwordFieldNotice() const override { return passwordNotice_; }

    void setStyleID(const std::string& id) override {
        styleID_ = id;
        defaults_.set("dictationStyle", id);
        publish();
    }
    // Turning history off also empties it and deletes the stored copy, so observers of the history
    // topic are notified before those of the state topic.
    void setKeepHistory(bool keep) override {
        keepHistory_ = keep;
        defaults_.set("dictationKeepHistory", keep);
        if (!keep) clearHistory();
        publish();
    }
    // Only records the number: entries older than the new limit stay in the history.
    void setHistoryDays(std::int64_t days) override {
        historyDays_ = days;
        defaults_.set("dictationHistoryDays", days);
        publish();
    }
    void setAutoType(bool on) override {
        autoType_ = on;
        defaults_.set("dictationAutoType", on);
        publish();
    }

    // Neither this nor the next two calls move the phase; a test does that itself with setPhase.
    void beginRecording() override { calls.push_back("begin"); }
    void finishRecording() override { calls.push_back("finish"); }
    void cancel() override { calls.push_back("cancel"); }
    std::optional<std::string> recheckAccessibility() override {
        calls.push_back("recheck");
        // The answer comes from grantOnRecheck alone, so a recheck also takes back access granted
        // through setAccessibility while that flag is false.
        accessibilityAllowed_ = grantOnRecheck;
        publish();
        if (accessibilityAllowed_) return std::nullopt;
        return std::string("Typing needs an X11 session, and this desktop has none.");
    }
    void updateLibrary(const std::function<void(DictationLibrary&)>& change) override {
        change(library_);
        libraryChanged();
    }
    WordListFile::MergeResult importWordList(const WordListFile::Decoded& decoded) override {
        auto result = WordListFile::merge(library_.dictionary, decoded.entries, decoded.skipped);
        // Copied rather than moved, because the caller still gets the merged dictionary in the
        // returned result.
        library_.dictionary = result.dictionary;
        libraryChanged();
        return result;
    }
    void addStyle(const DictationStyle& style) override {
        library_.customStyles.push_back(style);
        libraryChanged();
    }
    void deleteStyle(const DictationStyle& style) override {
        // Matches by id alone, so every custom style sharing the id goes. If it was the chosen
        // one, libraryChanged falls back to the clean style.
        std::erase_if(library_.customStyles, [&](const DictationStyle& s) { return s.id == style.id; });
        libraryChanged();
    }
    void clearHistory() override {
        history_.clear();
        store.deleteHistory();
        publish(Topic::history);
    }
    void removeHistoryEntry(const platform::UUID& id) override {
        history_.remove(id);
        store.save(history_);
        publish(Topic::history);
    }
    ChangeObservers& observers(Topic topic) override { return observers_[static_cast<int>(topic)]; }

    // What the test sets.
    void setPhase(Phase phase, double level = 0) {
        phase_ = phase;
        level_ = level;
        // The level has a topic of its own, so both are published; leaving out the level argument
        // resets it to 0.
        publish();
        publish(Topic::level);
    }
    void setMessage(std::optional<std::string> message) {
        message_ = std::move(message);
        publish();
    }
    void setHistory(DictationHistory history) {
        history_ = std::move(history);
        store.save(history_);
        publish(Topic::history);
    }
    void setAccessibility(bool allowed, std::optional<std::string> passwordNotice = std::nullopt) {
        accessibilityAllowed_ = allowed;
        passwordNotice_ = std::move(passwordNotice);
        publish();
    }

    DictationStore store;
    std::vector<std::string> calls;
    bool grantOnRecheck = false;

private:
    // Runs after each library edit. If the chosen id is no longer among the styles, setStyleID
    // stores the clean style and publishes the state topic first; then the library is saved and
    // its own topic published. Without the check, styleID would go on naming a deleted style.
    void libraryChanged() {
        const auto all = library_.allStyles();
        if (std::none_of(all.begin(), all.end(), [&](const DictationStyle& s) { return s.id == styleID_; }))
            setStyleID(DictationStyle::clean().id);
        store.save(library_);
        publish(Topic::library);
    }
    void publish(Topic topic = Topic::state) { observers_[static_cast<int>(topic)].notify(); }

    platform::UserDefaults& defaults_;
    DictationLibrary library_;
    DictationHistory history_;
    std::string styleID_;
    Phase phase_ = Phase::idle;
    double level_ = 0;
    std::optional<std::string> message_;
    bool keepHistory_ = true;
    std::int64_t historyDays_ = 90;
    bool autoType_ = true;
    bool accessibilityAllowed_ = false;
    std::optional<std::string> passwordNotice_;
    // Indexed by the numeric value of Topic, which must stay within 0 to 3; a further topic needs
    // a larger array.
    ChangeObservers observers_[4];
};

} // namespace vellacord::app::testing
