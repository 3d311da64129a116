#pragma once
// The main queue on Qt's event loop: tasks posted from any thread run on the thread that made
// the queue (the GUI thread) in the order they were posted; delayed tasks wait on Qt timers.
// Tasks still waiting when the queue goes away are dropped.

#include <memory>

#include "Platform/Dispatch/MainQueue.hpp"

class QObject;

namespace vellacord::app {

class QtMainQueue final : public platform::MainQueue {
public:
    /// Must be made on the GUI thread, with a QCoreApplication in place.
    QtMainQueue();
    ~QtMainQueue() override;

    void post(std::function<void()> task) override;
    bool isCurrentThread() const override;
    void postAfter(std::chrono::nanoseconds delay, std::function<void()> task) override;

private:
    QObject* context_;
};

} // namespace vellacord::app
