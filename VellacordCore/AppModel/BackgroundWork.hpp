#pragma once
// Where the document controller's waiting work runs off the main queue (a transcription, a
// recorder's start, a recovery): each task on a thread of its own, so a long transcription never
// holds up a recorder's start, and a task may lower its thread's priority without slowing later
// work. The application owns one and shuts it down when it quits, after the controller has
// cancelled its work: no task is left running while the services and static objects go.

#include <cstddef>
#include <functional>
#include <memory>

#include "Platform/Dispatch/Executor.hpp"
#include "VellacordCore/Transcription/Engines/PowerPolicy.hpp"

namespace platform {
class ThreadSet;
}

namespace vellacord {

class BackgroundWork final : public platform::Executor {
public:
    BackgroundWork();
    /// Shuts down (the owner lets it go on the main thread, never from one of its tasks).
    ~BackgroundWork() override;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    /// Runs `task` on a new thread at ordinary priority; an exception escaping it is logged.
    void post(std::function<void()> task) override;
    /// Runs `task` on a new thread, lowered first when `priority` is utility.
    void post(std::function<void()> task, TaskPriority priority);
    /// Takes no further tasks (they are dropped) and waits until every task started has ended.
    /// Must not run on one of its own tasks.
    void shutDown();
    /// Tasks started and not yet ended.
    std::size_t runningCount() const;

private:
    std::unique_ptr<platform::ThreadSet> threads_;
};

} // namespace vellacord
