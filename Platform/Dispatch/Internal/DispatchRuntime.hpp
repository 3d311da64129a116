#pragma once
// Process-wide machinery behind the queues: a growing pool of threads that run queue items,
// and one Asio context whose thread keeps every timer. Included only by this library's .cpp
// files, so Asio stays out of the public headers.

#include <asio/io_context.hpp>

#include <exception>
#include <functional>
#include <string>

namespace platform::dispatch_internal {

/// Runs `work` on a thread of the shared pool. The pool starts a thread whenever every
/// thread is busy, so work that blocks cannot starve other queues; idle threads end.
void runOnPool(std::function<void()> work);

/// The context that timers and delayed work wait on; its thread only moves due work
/// onto queues and never runs user code.
asio::io_context& timerContext();

/// Logs an exception that escaped a task, naming where it ran.
void reportEscapedException(const std::string& where, std::exception_ptr error);

} // namespace platform::dispatch_internal
