/*
 * Decides when the application may end and calls the terminate step once. A user's request first
 * settles unsaved changes, then joins the path of a request without a question. That path either
 * ends at once or hands the running recorder to the deadline routine, whose outcome brings the
 * reply later through the main queue.
 */
#include "VellacordApp/Shell/QuitController.hpp"

#include <QCoreApplication>

#include "Platform/Dispatch/MainQueue.hpp"
#include "VellacordApp/Shell/RecordingSession.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Recording/RecordingFinish.hpp"

namespace vellacord::app {
namespace {

// The deadline routine's queue on the main queue.
class MainQueueFinishQueue final : public FinishWithDeadline::Queue {
public:
    // Shares ownership, so the main queue stays alive for as long as the deadline routine holds
    // this adapter.
    explicit MainQueueFinishQueue(std::shared_ptr<platform::MainQueue> queue) : queue_(std::move(queue)) {}
    void async(std::function<void()> task) override { queue_->post(std::move(task)); }
    void asyncAfter(std::chrono::nanoseconds delay, std::function<void()> task) override {
        queue_->postAfter(delay, std::move(task));
    }

private:
    std::shared_ptr<platform::MainQueue> queue_;
};

} // namespace

QuitController::QuitController(AppModel& model, std::shared_ptr<platform::MainQueue> mainQueue, Options options)
    : model_(model), mainQueue_(std::move(mainQueue)), options_(std::move(options)) {
    // Empty members are filled here, so the later calls need no check.
    if (!options_.stopRecorder) options_.stopRecorder = stopRecordingForQuit;
    if (!options_.terminate) options_.terminate = [] { QCoreApplication::exit(0); };
}

QuitController::Reply QuitController::applicationShouldTerminate() {
    if (!model_.isRecording()) return Reply::terminateNow;
    const std::shared_ptr<CallRecorder> recorder = model_.callRecorder();
    // Recording without a recorder leaves no files to wait for: the reply is given before this
    // returns, and terminateLater keeps the caller from replying again.
    if (!recorder) {
        replyToTermination();
        return Reply::terminateLater;
    }
    // The shared pointer taken above, captured by the stop call below, keeps the recorder alive
    // once the controller lets go of it.
    model_.detachRecorder();
    model_.setStatus("Saving the recording before quitting…");
    model_.setStatusIsResult(false);
    auto stop = options_.stopRecorder;
    // The outcome is ignored: the application ends whether the files were finished or the deadline
    // (20 seconds by default) ran out. This object must still exist when the reply comes.
    FinishWithDeadline::run(
        options_.deadline, std::make_shared<MainQueueFinishQueue>(mainQueue_),
        [recorder, stop](std::function<void()> done) { stop(recorder, std::move(done)); },
        [this](FinishWithDeadline::Outcome) { replyToTermination(); });
    return Reply::terminateLater;
}

void QuitController::requestQuit() {
    // The question is modal and keeps the event loop running, so another request can arrive while
    // it shows. `asking_` stops a second question; a quit without asking still goes through, and a
    // later "yes" then finds `quitting_` set.
    if (quitting_ || asking_) return;
    asking_ = true;
    const bool confirmed = model_.confirmQuittingWithUnsavedChanges();
    asking_ = false;
    if (confirmed) requestQuitWithoutAsking();
}

void QuitController::requestQuitWithoutAsking() {
    if (quitting_) return;
    quitting_ = true;
    if (applicationShouldTerminate() == Reply::terminateNow) replyToTermination();
}

void QuitController::replyToTermination() {
    if (terminated_) return;
    terminated_ = true;
    options_.terminate();
}

} // namespace vellacord::app
