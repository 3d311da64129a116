/*
 * Connects dictation to the X11 keyboard, the Qt clipboard, the sounds and the microphone.
 * Keyboard access is opened once, in the constructor; when that yields null, typing is refused, no
 * front application is reported and pasting returns false, while the clipboard still works. A
 * paste chooses its keys from the window class held in the FrontApplication it is given.
 */
#include "VellacordApp/Shell/DesktopDictation.hpp"

#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QWindow>

#include "Platform/Input/AccessibleFocus.hpp"
#include "Platform/Input/DesktopKeyboard.hpp"
#include "Platform/Input/GlobalHotKey.hpp"
#include "Platform/Notify/EventSound.hpp"
#include "VellacordCore/Recording/Capture/DictationMicrophone.hpp"

namespace vellacord::app {
namespace {

// Owns the key, so the registration's life bounds the key's: destroying one destroys the other.
class GrabbedHotKey final : public HotKeyRegistration {
public:
    explicit GrabbedHotKey(std::unique_ptr<platform::GlobalHotKey> key) : key_(std::move(key)) {}

private:
    std::unique_ptr<platform::GlobalHotKey> key_;
};

/// Whether the X11 window is one of this application's own.
bool ownWindow(unsigned long window) {
    // winId() would create a native window for a QWindow that has none yet, so handle() is tested
    // first.
    for (QWindow* own : QGuiApplication::allWindows())
        if (own->handle() && static_cast<unsigned long>(own->winId()) == window) return true;
    return false;
}

} // namespace

QtClipboard::QtClipboard() : watch_(platform::SelectionOwnerWatch::open()), signalled_(std::make_shared<std::int64_t>(0)) {
    if (!watch_) {
        // The clipboard object is the connection's context and can outlive this one, so the slot
        // holds a weak reference and does nothing once the counter is gone.
        std::weak_ptr<std::int64_t> count = signalled_;
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, QGuiApplication::clipboard(),
                         [count](QClipboard::Mode mode) {
                             // Changes of the X11 selection raise the same signal and are not
                             // counted.
                             if (auto shared = count.lock(); shared && mode == QClipboard::Clipboard) ++*shared;
                         });
    }
}

QtClipboard::~QtClipboard() = default;

std::vector<ClipboardItem> QtClipboard::items() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) return {};
    ClipboardItem item;
    // Formats without bytes are dropped; when none has any, the list comes back empty rather than
    // holding an empty item.
    for (const QString& format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isEmpty()) item.representations.emplace_back(format.toStdString(), bytes.toStdString());
    }
    if (item.representations.empty()) return {};
    return {item};
}

void QtClipboard::write(const std::vector<ClipboardItem>& items) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (items.empty()) {
        clipboard->clear(QClipboard::Clipboard);
        return;
    }
    // X11 has one clipboard item: a second one cannot be offered.
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : items.front().representations) {
        // setText lets Qt offer the text under its own plain text formats; other types keep their
        // name and raw bytes.
        if (type == plainTextType)
            data->setText(QString::fromStdString(bytes));
        else
            data->setData(QString::fromStdString(type), QByteArray::fromStdString(bytes));
    }
    // The clipboard takes ownership of data, so it is not deleted here.
    clipboard->setMimeData(data, QClipboard::Clipboard);
}

void QtClipboard::setSelectionText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) clipboard->setText(QString::fromStdString(text), QClipboard::Selection);
}

// The source is fixed at construction, so one object never mixes the two counts.
std::int64_t QtClipboard::changeCount() { return watch_ ? watch_->changeCount() : *signalled_; }

DesktopDictation::DesktopDictation(std::shared_ptr<platform::CaptureBackend> backend)
    : backend_(std::move(backend)), keyboard_(platform::DesktopKeyboard::open()), clipboard_(std::make_shared<QtClipboard>()) {}

DesktopDictation::~DesktopDictation() = default;

std::unique_ptr<HotKeyRegistration> DesktopDictation::registerHotKey(std::function<void()> pressed) {
    auto key = platform::GlobalHotKey::make(platform::GlobalHotKey::spaceKey,
                                            platform::GlobalHotKey::controlMask | platform::GlobalHotKey::altMask,
                                            std::move(pressed));
    // Null tells the caller that no shortcut was registered.
    if (!key) return nullptr;
    return std::make_unique<GrabbedHotKey>(std::move(key));
}

bool DesktopDictation::typingAllowed() { return keyboard_ && keyboard_->canSendKeys(); }

std::optional<FrontApplication> DesktopDictation::frontApplication() {
    if (!keyboard_) return std::nullopt;
    const auto focused = keyboard_->focusedWindow();
    if (!focused) return std::nullopt;
    FrontApplication front;
    front.name = !focused->windowClass.empty() ? focused->windowClass : focused->instance;
    front.windowClass = focused->windowClass;
    // The pid can be absent, so the window id is compared with the application's own windows as
    // well.
    front.ownProcess = (focused->pid && *focused->pid == ::getpid()) || ownWindow(focused->window);
    // Makes the same choice as sendPaste, so the flag is true exactly when the paste would go out
    // as Shift+Insert.
    front.pastesSelection = platform::DesktopKeyboard::pasteKeysFor(focused->windowClass) == platform::PasteKeys::shiftInsert;
    return front;
}

bool DesktopDictation::sendPaste(const FrontApplication& target) {
    return keyboard_ && keyboard_->sendPaste(platform::DesktopKeyboard::pasteKeysFor(target.windowClass));
}

std::optional<bool> DesktopDictation::passwordFieldFocused() { return platform::AccessibleFocus::passwordFieldFocused(); }

void DesktopDictation::playSound(const std::string& name) { platform::EventSound::play(name); }

std::shared_ptr<Clipboard> DesktopDictation::clipboard() { return clipboard_; }

std::unique_ptr<DictationRecorder> DesktopDictation::makeRecorder(const std::filesystem::path& file) {
    return std::make_unique<DictationMicrophone>(backend_, file);
}

} // namespace vellacord::app
