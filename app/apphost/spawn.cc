#include "app/apphost/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fernwick::apphost {

namespace {

// In the child after fork: only calls that are safe there.
[[noreturn]] void Exec(char* const* argv, int out = -1) {
  ::setsid();
  int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(out >= 0 ? out : null, 1);
  }
  ::syscall(SYS_close_range, 3u, ~0u, 0u);
  ::signal(SIGPIPE, SIG_DFL);
  ::execvp(argv[0], argv);
  ::_exit(127);
}

std::vector<char*> Args(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool StartInSession(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args = Args(argv);
  pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    pid_t pid = ::fork();
    if (pid == 0) Exec(args.data());
    ::_exit(pid < 0 ? 1 : 0);
  }
  return Reap(middle) == 0;
}

int RunInSession(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  if (argv.empty()) return -1;
  std::vector<char*> args = Args(argv);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) Exec(args.data());
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    // No way to wait with a limit: it does not run unbounded.
    ::kill(pid, SIGKILL);
    Reap(pid);
    return -1;
  }
  {
    pollfd p{pidfd, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + limit;
    int r;
    do {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    } while (r < 0 && errno == EINTR);
    ::close(pidfd);
    if (r == 0) {
      ::kill(pid, SIGKILL);
      Reap(pid);
      return -1;
    }
  }
  return Reap(pid);
}

std::optional<std::string> OutputOf(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  std::vector<char*> args = Args(argv);
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid == 0) Exec(args.data(), pipe[1]);
  ::close(pipe[1]);
  std::string out;
  if (pid > 0) {
    char buf[4096];
    // A path is short; more than 1 MiB is no answer.
    for (ssize_t n; out.size() < (1u << 20) && ((n = ::read(pipe[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR));)
      if (n > 0) out.append(buf, static_cast<size_t>(n));
    if (out.size() >= (1u << 20)) ::kill(pid, SIGKILL);
  }
  ::close(pipe[0]);
  if (pid < 0 || Reap(pid) != 0) return std::nullopt;
  return out;
}

}  // namespace fernwick::apphost
