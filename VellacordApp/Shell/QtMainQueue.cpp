#include "VellacordApp/Shell/QtMainQueue.hpp"

#include <exception>
#include <mutex>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include "Platform/Log/Logger.hpp"

namespace vellacord::app {
namespace {

const platform::Logger& mainQueueLog() {
    static const platform::Logger log("llc.kestravine.vellacord", "MainQueue");
    return log;
}

void runMainQueueTask(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& error) {
        mainQueueLog().error("A main-queue task failed: %s", error.what());
    } catch (...) {
        mainQueueLog().error("A main-queue task failed with an unknown error.");
    }
}

// Qt's event queue is built without ThreadSanitizer, so the hand-over of a task posted from a
// worker thread is invisible to it. Under ThreadSanitizer the post holds a lock that the task
// takes before it runs: the lock orders everything the post wrote before the task reads it.
#if defined(__SANITIZE_THREAD__)
std::mutex& handOverLock() {
    static std::mutex lock;
    return lock;
}
#define VELLACORD_HAND_OVER_POST std::lock_guard handOverPost(handOverLock())
#define VELLACORD_HAND_OVER_RUN std::lock_guard { handOverLock() }
#else
#define VELLACORD_HAND_OVER_POST
#define VELLACORD_HAND_OVER_RUN
#endif

} // namespace

QtMainQueue::QtMainQueue() : context_(new QObject) {}

QtMainQueue::~QtMainQueue() {
    // Deleting the context discards the events still queued for it.
    if (isCurrentThread())
        delete context_;
    else
        context_->deleteLater();
}

void QtMainQueue::post(std::function<void()> task) {
    VELLACORD_HAND_OVER_POST;
    QMetaObject::invokeMethod(context_, [task = std::move(task)] {
        VELLACORD_HAND_OVER_RUN;
        runMainQueueTask(task);
    }, Qt::QueuedConnection);
}

bool QtMainQueue::isCurrentThread() const { return QThread::currentThread() == context_->thread(); }

void QtMainQueue::postAfter(std::chrono::nanoseconds delay, std::function<void()> task) {
    if (delay <= std::chrono::nanoseconds::zero()) {
        post(std::move(task));
        return;
    }
    // Timers start on the GUI thread; the wait counts from now, so a hop there first is taken
    // off the delay.
    const auto due = std::chrono::steady_clock::now() + delay;
    QObject* context = context_;
    auto start = [context, due, task = std::move(task)]() mutable {
        VELLACORD_HAND_OVER_RUN;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        QTimer::singleShot(std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(0)), Qt::PreciseTimer,
                           context, [task = std::move(task)] { runMainQueueTask(task); });
    };
    if (isCurrentThread()) {
        start();
    } else {
        VELLACORD_HAND_OVER_POST;
        QMetaObject::invokeMethod(context_, std::move(start), Qt::QueuedConnection);
    }
}

} // namespace vellacord::app
