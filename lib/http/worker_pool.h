// WorkerPool: a growable set of threads that run blocking jobs (one
// connection each). A job never waits for another: when no thread is idle a
// new one starts; idle threads end after a while. Process-wide, never freed.
#pragma once

#include <functional>

namespace http {

// Runs job on an idle worker thread or on a new one.
void RunOnWorker(std::move_only_function<void()> job);

}  // namespace http
