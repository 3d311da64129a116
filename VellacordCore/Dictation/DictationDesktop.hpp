#pragma once
// What dictation needs of the desktop around it, as interfaces the dictation service calls on
// its main queue: the global shortcut, the window in front and typing into it, whether the
// focused field takes a password, the clipboard, the start and stop sounds, and the microphone
// recording. The application hands in the X11, Qt and PulseAudio versions; tests hand in their
// own. Every default answers "not available here".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellacord {

/// One clipboard item: its representations as (MIME type, bytes), in the item's order.
struct ClipboardItem {
    std::vector<std::pair<std::string, std::string>> representations;
    bool operator==(const ClipboardItem&) const = default;
};

/// The desktop's clipboard. X11 has one item at most; the interface keeps a list so the saved
/// clipboard has the same shape everywhere.
class Clipboard {
public:
    /// The MIME type of plain UTF-8 text.
    static constexpr const char* plainTextType = "text/plain;charset=utf-8";
    /// Tells clipboard managers to keep no copy of the contents.
    static constexpr const char* transientType = "x-kde-passwordManagerHint";
    static constexpr const char* transientValue = "secret";

    virtual ~Clipboard() = default;
    /// Every item with every representation that has data.
    virtual std::vector<ClipboardItem> items() = 0;
    /// Replaces the contents with these items (none: the clipboard is emptied).
    virtual void write(const std::vector<ClipboardItem>& items) = 0;
    /// Puts the text on the primary selection too (what the middle button and Shift+Insert paste).
    virtual void setSelectionText(const std::string& text) = 0;
    /// Grows whenever the clipboard gets a new owner, this process's writes included.
    virtual std::int64_t changeCount() = 0;
};

/// The application the keyboard input goes to.
struct FrontApplication {
    /// Its name for the user (the window's class name, "XTerm").
    std::string name;
    /// The window class (WM_CLASS class part), which chooses the paste keys.
    std::string windowClass;
    /// The window belongs to this process.
    bool ownProcess = false;
    /// Its paste key pastes the primary selection (xterm's Shift+Insert), so the text goes there too.
    bool pastesSelection = false;
};

/// A registered global shortcut; releasing it gives the key back.
class HotKeyRegistration {
public:
    virtual ~HotKeyRegistration() = default;
};

/// A microphone recording into one 16 kHz mono 16-bit WAV file, with a level meter.
class DictationRecorder {
public:
    virtual ~DictationRecorder() = default;
    /// Starts delivering audio into the file; false when it does not start.
    virtual bool record() = 0;
    /// Seconds recorded so far.
    virtual double currentTime() const = 0;
    /// Average power of the audio since the last call, in dBFS (about -160 for silence, 0 at full
    /// scale).
    virtual float averagePower() = 0;
    /// Stops and completes the file; repeating it does nothing.
    virtual void stop() = 0;
};

class DictationDesktop {
public:
    virtual ~DictationDesktop() = default;

    /// Registers Ctrl+Alt+Space for the whole desktop; `pressed` runs on the main queue once per
    /// press. None when the key is taken or no desktop allows it.
    virtual std::unique_ptr<HotKeyRegistration> registerHotKey(std::function<void()> pressed);
    /// Whether synthetic key presses can be sent (X11 with XTest).
    virtual bool typingAllowed();
    /// The application of the focused window; none when no window has the focus.
    virtual std::optional<FrontApplication> frontApplication();
    /// Pastes into `target` with the keys its kind of window uses, once the user's own modifier
    /// keys are up (a bounded wait); false when the keys could not be sent.
    virtual bool sendPaste(const FrontApplication& target);
    /// Whether the focused field takes a password; none when nothing can tell (no accessibility
    /// bus answers).
    virtual std::optional<bool> passwordFieldFocused();
    /// Plays a sound of the desktop's sound theme by the name dictation uses ("Tink", "Pop");
    /// silent when there is none.
    virtual void playSound(const std::string& name);
    /// The clipboard; none: nothing can be copied.
    virtual std::shared_ptr<Clipboard> clipboard();
    /// Creates the recording file (exclusively, owner-only) and opens the microphone; throws
    /// std::exception whose what() says why.
    virtual std::unique_ptr<DictationRecorder> makeRecorder(const std::filesystem::path& file);
};

} // namespace vellacord
