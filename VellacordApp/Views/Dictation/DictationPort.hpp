#pragma once
// What the dictation window, its tabs and the Dictation settings page read of the dictation
// service and ask of it: its published state, its operations, and one change notification. The
// views know nothing else of the service; `DictationPort::application()` binds them to the
// application's shared service, `over()` to a service of the caller's own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VellacordCore/Dictation/DictationHistory.hpp"
#include "VellacordCore/Dictation/DictationLibrary.hpp"
#include "VellacordCore/Dictation/WordListFile.hpp"
#include "VellacordCore/Settings/ChangeObservers.hpp"

namespace vellacord {
class DictationService;
}

namespace vellacord::app {

class DictationPort {
public:
    enum class Phase { idle, recording, transcribing };

    virtual ~DictationPort() = default;

    // Published state.
    virtual Phase phase() const = 0;
    /// The microphone level while recording, 0 to 1.
    virtual double level() const = 0;
    /// The last status or error sentence for the user.
    virtual std::optional<std::string> message() const = 0;
    virtual const DictationLibrary& library() const = 0;
    virtual const DictationHistory& history() const = 0;
    virtual std::string styleID() const = 0;
    virtual bool keepHistory() const = 0;
    /// Days a history entry stays; 0 or less: for ever.
    virtual std::int64_t historyDays() const = 0;
    virtual bool autoType() const = 0;
    /// Whether typing into other applications works here.
    virtual bool accessibilityAllowed() const = 0;
    /// The shortcut's name as the texts show it ("Ctrl+Alt+Space").
    virtual std::string shortcutName() const = 0;
    /// A sentence saying that password fields cannot be told apart on this desktop, when so.
    virtual std::optional<std::string> passwordFieldNotice() const = 0;

    // Settings; the service stores each one and does what the change sets off.
    virtual void setStyleID(const std::string& id) = 0;
    virtual void setKeepHistory(bool keep) = 0;
    virtual void setHistoryDays(std::int64_t days) = 0;
    virtual void setAutoType(bool on) = 0;

    // Operations.
    virtual void beginRecording() = 0;
    virtual void finishRecording() = 0;
    virtual void cancel() = 0;
    /// Asks again whether typing works (the settings page's "Allow…") and stores the answer;
    /// returns why it does not, when it does not.
    virtual std::optional<std::string> recheckAccessibility() = 0;
    virtual void updateLibrary(const std::function<void(DictationLibrary&)>& change) = 0;
    virtual WordListFile::MergeResult importWordList(const WordListFile::Decoded& decoded) = 0;
    virtual void addStyle(const DictationStyle& style) = 0;
    virtual void deleteStyle(const DictationStyle& style) = 0;
    virtual void clearHistory() = 0;
    virtual void removeHistoryEntry(const platform::UUID& id) = 0;

    /// What changed, so a view redraws only for what it shows.
    enum class Topic {
        /// The phase, the message, the settings, typing access.
        state,
        /// The microphone level (ten times a second while recording).
        level,
        library,
        history,
    };
    /// Told, on the main thread, after published state of that topic changed.
    virtual ChangeObservers& observers(Topic topic) = 0;

    /// The application's shared dictation service.
    static std::shared_ptr<DictationPort> application();
    /// A dictation service of the caller's own, kept alive by the port.
    static std::shared_ptr<DictationPort> over(std::shared_ptr<DictationService> service);
};

} // namespace vellacord::app
