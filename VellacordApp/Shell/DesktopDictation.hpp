#pragma once
// Dictation's desktop on Linux: the global shortcut, the focused window and typing into it on
// X11, the password-field check over AT-SPI, the sound theme's start and stop sounds, the
// microphone through the sound server, and the clipboard through Qt (its owner changes counted
// with XFixes). On a Wayland session without X11 the shortcut and typing are unavailable and
// finished text is only copied.

#include <cstdint>
#include <memory>

#include "VellacordCore/Dictation/DictationDesktop.hpp"

namespace platform {
class CaptureBackend;
class DesktopKeyboard;
class SelectionOwnerWatch;
} // namespace platform

namespace vellacord::app {

/// The application's clipboard (QClipboard). Every representation of its item is read and
/// written; the change count follows the CLIPBOARD owner through XFixes, else Qt's change signal.
class QtClipboard final : public Clipboard {
public:
    QtClipboard();
    ~QtClipboard() override;
    std::vector<ClipboardItem> items() override;
    void write(const std::vector<ClipboardItem>& items) override;
    void setSelectionText(const std::string& text) override;
    std::int64_t changeCount() override;

private:
    std::unique_ptr<platform::SelectionOwnerWatch> watch_;
    std::shared_ptr<std::int64_t> signalled_;
};

class DesktopDictation final : public DictationDesktop {
public:
    explicit DesktopDictation(std::shared_ptr<platform::CaptureBackend> backend);
    ~DesktopDictation() override;

    std::unique_ptr<HotKeyRegistration> registerHotKey(std::function<void()> pressed) override;
    bool typingAllowed() override;
    std::optional<FrontApplication> frontApplication() override;
    bool sendPaste(const FrontApplication& target) override;
    std::optional<bool> passwordFieldFocused() override;
    void playSound(const std::string& name) override;
    std::shared_ptr<Clipboard> clipboard() override;
    std::unique_ptr<DictationRecorder> makeRecorder(const std::filesystem::path& file) override;

private:
    std::shared_ptr<platform::CaptureBackend> backend_;
    std::unique_ptr<platform::DesktopKeyboard> keyboard_;
    std::shared_ptr<QtClipboard> clipboard_;
};

} // namespace vellacord::app
