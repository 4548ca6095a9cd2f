#include "tests/agent_sessions/live_session.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lib/base/file_util.h"

namespace fernwick::testing {

std::optional<base::Process> StartLiveSession(const std::vector<std::string>& args) {
  base::ProcessOptions o;
  o.argv = {"python3", std::string(FW_SOURCE_DIR) + "/tests/agent_sessions/live_session.py"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.err = base::Stdio::kInherit;
  auto p = base::Process::Start(o);
  if (!p) {
    ADD_FAILURE() << p.error().message();
    return std::nullopt;
  }
  std::string got;
  for (char c; got.find('\n') == std::string::npos && ::read(p->stdout_fd(), &c, 1) == 1;) got.push_back(c);
  if (got != "ready\n") {
    ADD_FAILURE() << "live_session.py said: " << got;
    (void)p->KillGroup(SIGKILL), (void)p->Wait();
    return std::nullopt;
  }
  return std::move(*p);
}

std::vector<std::string> UntilLogged(const std::string& log, size_t n) {
  for (;;) {
    std::vector<std::string> lines;
    const std::string text = base::ReadFile(log).value_or("");
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    if (lines.size() >= n) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace fernwick::testing
