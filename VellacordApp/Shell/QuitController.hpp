#pragma once
// Quitting without losing work. Every way out (the Quit command, Ctrl+Q, the tray item, closing
// the last window without a tray, SIGTERM or SIGINT, the end of the desktop session) comes here.
// Where the user asked, unsaved changes of the open document are asked about first (the question
// that opening another document asks), and Cancel keeps the application running. Then, with no
// recording the application ends at once; with one, its files are finished first, within a
// deadline, and then it ends.

#include <functional>
#include <memory>

namespace platform {
class MainQueue;
}

namespace vellacord {
class AppModel;
class CallRecorder;
} // namespace vellacord

namespace vellacord::app {

class QuitController {
public:
    enum class Reply { terminateNow, terminateLater };

    struct Options {
        /// Seconds the recorder gets to finish its files.
        double deadline = 20;
        /// Stops the recorder; `done` may run on any thread. By default stopRecordingForQuit.
        std::function<void(const std::shared_ptr<CallRecorder>&, std::function<void()> done)> stopRecorder;
        /// Ends the event loop. By default QCoreApplication::exit(0).
        std::function<void()> terminate;
    };

    QuitController(AppModel& model, std::shared_ptr<platform::MainQueue> mainQueue, Options options);
    QuitController(AppModel& model, std::shared_ptr<platform::MainQueue> mainQueue)
        : QuitController(model, std::move(mainQueue), Options{}) {}

    /// The termination decision: at once without a recording; otherwise the recording state is
    /// torn down, the status says the recording is being saved, and the reply comes later.
    Reply applicationShouldTerminate();
    /// The user asks to quit: unsaved changes are saved or given up at the user's word first (a
    /// Cancel, or a save that did not happen, keeps the application running); then as
    /// requestQuitWithoutAsking(). A request while the question shows changes nothing.
    void requestQuit();
    /// A quit nobody can be asked about (a signal, the end of the session): the application ends
    /// when the reply is yes. A second request while the recording is saved changes nothing.
    void requestQuitWithoutAsking();
    /// True from the first quit request on.
    bool isQuitting() const { return quitting_; }

private:
    void replyToTermination();

    AppModel& model_;
    std::shared_ptr<platform::MainQueue> mainQueue_;
    Options options_;
    bool quitting_ = false;
    bool asking_ = false;
    bool terminated_ = false;
};

} // namespace vellacord::app
