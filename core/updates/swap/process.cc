#include "core/updates/swap/process.h"

#include <signal.h>

#include <thread>

#include "lib/base/process.h"

namespace fernwick::update {

base::Result<pid_t> StartDetachedChild(const std::string& program, const std::vector<std::string>& args) {
  base::ProcessOptions opts;
  opts.argv.push_back(program);
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.in = base::Stdio::kNull;
  opts.out = base::Stdio::kNull;
  opts.err = base::Stdio::kNull;
  opts.new_session = true;
  return base::StartDetached(std::move(opts));
}

bool WaitGone(pid_t pid, std::chrono::milliseconds limit) { return base::WaitPidExit(pid, limit); }

bool ProcessAlive(pid_t pid) { return base::ProcessExists(pid); }

void KillPID(pid_t pid) { base::SignalPid(pid, SIGKILL); }

}  // namespace fernwick::update
