// The process helpers the update steps share: a detached start that outlives
// this process, waiting for a process to be gone, liveness and kill.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::update {

// Starts program with args as the leader of a new session, standard streams
// not connected, without waiting for it; gives its process id.
base::Result<pid_t> StartDetachedChild(const std::string& program, const std::vector<std::string>& args);
// Waits until pid has ended (through its pidfd); false when limit passed
// first.
bool WaitGone(pid_t pid, std::chrono::milliseconds limit);
// Whether the process exists (one of another user counts).
bool ProcessAlive(pid_t pid);
// Sends pid the kill signal; failures are ignored.
void KillPID(pid_t pid);

}  // namespace fernwick::update
