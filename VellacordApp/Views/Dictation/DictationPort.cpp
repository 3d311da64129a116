/*
 * Adapts a dictation service to the interface the dictation views use. Reads and commands are
 * forwarded to the service, and its change callback, which reports a field, is translated into one
 * of four topics and passed on to that topic's observers. The adapter registers the callback when
 * it is built and removes it when it is destroyed, so the service has to live at least as long as
 * the adapter: application() relies on the shared instance, while over() gives the adapter shared
 * ownership.
 */
#include "VellacordApp/Views/Dictation/DictationPort.hpp"

#include <cstdlib>

#include "VellacordCore/Dictation/DictationService.hpp"

namespace vellacord::app {

namespace {

// Why typing into other applications stays unavailable after asking again.
std::string typingUnavailableReason() {
    // DISPLAY names the X server. Unset and empty both count as no X11 session, hence the two
    // tests; with a value such as ":0" a server is named, so the missing extension is given as the
    // reason.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "Typing into other apps needs an X11 session, and this desktop session has none (Wayland without X11). "
               "Dictated text is copied to the clipboard instead.";
    return "The X server does not offer the XTest extension that typing needs. Dictated text is copied to the "
           "clipboard instead.";
}

// Level, library and history have topics of their own. Whatever else the service reports lands in
// state, so a new service field refreshes the state observers unless it gets a case here.
DictationPort::Topic topicOf(DictationService::Field field) {
    switch (field) {
    case DictationService::Field::level: return DictationPort::Topic::level;
    case DictationService::Field::library: return DictationPort::Topic::library;
    case DictationService::Field::history: return DictationPort::Topic::history;
    default: return DictationPort::Topic::state;
    }
}

/// The port over a dictation service: every call goes straight through.
class ServiceDictationPort final : public DictationPort {
public:
    explicit ServiceDictationPort(DictationService& service, std::shared_ptr<DictationService> keep = nullptr)
        : service_(service), keep_(std::move(keep)) {
        // The callback captures this, so it must not outlive the object; token_ is what the
        // destructor needs to take it out again.
        token_ = service_.addChangeObserver([this](DictationService::Field field) { observers(topicOf(field)).notify(); });
    }
    // The body runs before the members are destroyed, so the service still exists here even when
    // keep_ holds its last reference.
    ~ServiceDictationPort() override { service_.removeChangeObserver(token_); }

    Phase phase() const override {
        // Translated case by case, so the two Phase enums need not list their values in the same
        // order.
        switch (service_.phase()) {
        case DictationService::Phase::recording: return Phase::recording;
        case DictationService::Phase::transcribing: return Phase::transcribing;
        case DictationService::Phase::idle: break;
        }
        return Phase::idle;
    }
    double level() const override { return service_.level(); }
    std::optional<std::string> message() const override { return service_.message(); }
    const DictationLibrary& library() const override { return service_.library(); }
    const DictationHistory& history() const override { return service_.history(); }
    std::string styleID() const override { return service_.styleID(); }
    bool keepHistory() const override { return service_.keepHistory(); }
    std::int64_t historyDays() const override { return service_.historyDays(); }
    bool autoType() const override { return service_.autoType(); }
    bool accessibilityAllowed() const override { return service_.accessibilityAllowed(); }
    std::string shortcutName() const override { return DictationService::shortcutName(); }
    std::optional<std::string> passwordFieldNotice() const override {
        if (service_.passwordFieldsKnown()) return std::nullopt;
        return "Password fields cannot be told apart on this desktop (no accessibility bus answers), so a dictation "
               "typed into one is kept in the history like any other.";
    }

    void setStyleID(const std::string& id) override { service_.setStyleID(id); }
    void setKeepHistory(bool keep) override { service_.setKeepHistory(keep); }
    void setHistoryDays(std::int64_t days) override { service_.setHistoryDays(days); }
    void setAutoType(bool on) override { service_.setAutoType(on); }

    void beginRecording() override { service_.beginRecording(); }
    void finishRecording() override { service_.finishRecording(); }
    void cancel() override { service_.cancel(); }
    std::optional<std::string> recheckAccessibility() override {
        // The refresh has to come before the read, or the answer would be the earlier one. An
        // empty result means typing works.
        service_.refreshAccessibility();
        if (service_.accessibilityAllowed()) return std::nullopt;
        return typingUnavailableReason();
    }
    void updateLibrary(const std::function<void(DictationLibrary&)>& change) override { service_.updateLibrary(change); }
    WordListFile::MergeResult importWordList(const WordListFile::Decoded& decoded) override {
        return service_.importWordList(decoded.entries, decoded.skipped);
    }
    void addStyle(const DictationStyle& style) override { service_.addStyle(style); }
    void deleteStyle(const DictationStyle& style) override { service_.deleteStyle(style); }
    void clearHistory() override { service_.clearHistory(); }
    void removeHistoryEntry(const platform::UUID& id) override { service_.removeHistoryEntry(id); }
    // The topic's value is the index: state 0, level 1, library 2, history 3. A fifth topic needs
    // a larger observers_ array.
    ChangeObservers& observers(Topic topic) override { return observers_[static_cast<int>(topic)]; }

private:
    DictationService& service_;
    // Null for the shared service, which the port does not own.
    std::shared_ptr<DictationService> keep_;
    std::size_t token_ = 0;
    ChangeObservers observers_[4];
};

} // namespace

std::shared_ptr<DictationPort> DictationPort::application() {
    return std::make_shared<ServiceDictationPort>(DictationService::shared());
}

std::shared_ptr<DictationPort> DictationPort::over(std::shared_ptr<DictationService> service) {
    // Dereferenced before the pointer is moved from, so service must not be null.
    DictationService& ref = *service;
    return std::make_shared<ServiceDictationPort>(ref, std::move(service));
}

} // namespace vellacord::app
