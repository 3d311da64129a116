/*
 * Wraps every posted task so that its priority change and its exceptions stay on the task's own
 * thread, then hands it to the shared thread set. Both forms of post end in the same wrapper, and
 * the destructor takes the same path as an explicit shutdown.
 */
#include "VellacordCore/AppModel/BackgroundWork.hpp"

#include <exception>

#include "Platform/Dispatch/ThreadPriority.hpp"
#include "Platform/Lifetime/ThreadSet.hpp"
#include "Platform/Log/Logger.hpp"

namespace vellacord {
namespace {

const platform::Logger& backgroundWorkLog() {
    static const platform::Logger log("llc.kestravine.vellacord", "BackgroundWork");
    return log;
}

} // namespace

BackgroundWork::BackgroundWork() : threads_(std::make_unique<platform::ThreadSet>()) {}

BackgroundWork::~BackgroundWork() { shutDown(); }

void BackgroundWork::post(std::function<void()> task) { post(std::move(task), TaskPriority::userInitiated); }

void BackgroundWork::post(std::function<void()> task, TaskPriority priority) {
    const bool started = threads_->start([task = std::move(task), priority] {
        // Lowering acts on the calling thread, so it has to happen in here, not in the thread that
        // posts.
        if (priority == TaskPriority::utility) platform::lowerCurrentThreadToUtility();
        try {
            task();
        } catch (const std::exception& error) {
            backgroundWorkLog().error("A background task failed: %s", error.what());
        } catch (...) {
            backgroundWorkLog().error("A background task failed with an unknown error.");
        }
    });
    if (!started) backgroundWorkLog().info("Background work after the shutdown was dropped.");
}

void BackgroundWork::shutDown() {
    // Closing comes first: otherwise a post arriving after the join could still start a task.
    threads_->close();
    threads_->joinAll();
}

std::size_t BackgroundWork::runningCount() const { return threads_->runningCount(); }

} // namespace vellacord
