#include "core/system/stray_sweep/procsweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <thread>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "lib/base/filepath.h"

namespace fernwick::procsweep {
namespace {

constexpr const char* kTestMarkerEnv = "FERNWICK_SWEEP_TEST_MARKER";
// How long one round waits for what it killed to end: a SIGKILL is acted on
// as soon as the process runs, so only a loaded machine gets near this.
constexpr std::chrono::milliseconds kEndWait{2000};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

uint64_t PipeInode(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return 0;
  return st.st_ino;
}

// The numeric entries of /proc above 1.
std::vector<pid_t> AllPids() {
  std::vector<pid_t> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long v = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || v <= 1) continue;
    out.push_back(static_cast<pid_t>(v));
  }
  ::closedir(d);
  return out;
}

// Whether the fdinfo text says the descriptor is open for writing.
bool OpenForWriting(int fdinfo_dir, const char* name) {
  int fd = ::openat(fdinfo_dir, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* flags = std::strstr(buf, "flags:");
  if (!flags) return false;
  long v = std::strtol(flags + 6, nullptr, 8);
  int mode = static_cast<int>(v) & O_ACCMODE;
  return mode == O_WRONLY || mode == O_RDWR;
}

// Whether pid holds the write end of one of the pipes (inodes).
bool HoldsPipe(pid_t pid, const std::unordered_set<uint64_t>& inodes) {
  std::string base = fmt::format("/proc/{}/", pid);
  int fd_dir = ::open((base + "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_dir < 0) return false;
  DIR* d = ::fdopendir(fd_dir);
  if (!d) {
    ::close(fd_dir);
    return false;
  }
  int info_dir = -1;
  bool found = false;
  char link[64];
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    ssize_t n = ::readlinkat(fd_dir, e->d_name, link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = '\0';
    if (std::strncmp(link, "pipe:[", 6) != 0) continue;
    uint64_t inode = std::strtoull(link + 6, nullptr, 10);
    if (!inodes.contains(inode)) continue;
    if (info_dir < 0) info_dir = ::open((base + "fdinfo").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (info_dir >= 0 && OpenForWriting(info_dir, e->d_name)) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  CloseFd(info_dir);
  return found;
}

std::string CommandLine(pid_t pid) {
  int fd = ::open(fmt::format("/proc/{}/cmdline", pid).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0 || out.size() > 65536) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  for (char& c : out)
    if (c == '\0') c = ' ';
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
}

// The children of this process (each of its threads'), from
// /proc/self/task/*/children.
std::vector<pid_t> OwnChildren() {
  std::vector<pid_t> out;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = ::open(fmt::format("/proc/self/task/{}/children", e->d_name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    const char* p = text.c_str();
    for (;;) {
      char* end = nullptr;
      long v = std::strtol(p, &end, 10);
      if (end == p) break;
      out.push_back(static_cast<pid_t>(v));
      p = end;
    }
  }
  ::closedir(d);
  return out;
}

// Whether pid has begun to end but has not yet ended: between the start of
// its exit and its end it may already have closed its descriptors (no
// longer a holder) or dropped its memory (no command line), while its
// children are still its own: they become ours only once it has ended.
bool Ending(pid_t pid) {
  int fd = ::open(fmt::format("/proc/{}/stat", pid).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // After the command's closing parenthesis: state, ppid, pgrp, session,
  // tty, tpgid, flags.
  const char* p = std::strrchr(buf, ')');
  if (!p) return false;
  char state = 0;
  unsigned long flags = 0;
  if (std::sscanf(p + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) return false;
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  return state != 'Z' && state != 'X' && (flags & kExiting) != 0;
}

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Waits until the process of each pidfd has ended (its pidfd turns
// readable), at most `limit` in all, and closes them. A killed process may
// have started a successor just before the signal; that successor is handed
// to us (the subreaper) only once its parent has ended, so a round that
// looked before then would find no holder and let it go.
void AwaitEnded(std::vector<int>& pidfds, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<pollfd> waits;
  while (!pidfds.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    waits.clear();
    for (int fd : pidfds) waits.push_back(pollfd{fd, POLLIN, 0});
    if (::poll(waits.data(), waits.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    std::vector<int> still;
    for (const pollfd& w : waits) {
      if (w.revents != 0) {
        ::close(w.fd);
      } else {
        still.push_back(w.fd);
      }
    }
    pidfds.swap(still);
  }
  for (int fd : pidfds) ::close(fd);
  pidfds.clear();
}

// Kills the process of pidfd (pid), heeding the test marker.
bool Kill(int pidfd, pid_t pid) {
  const char* marker = std::getenv(kTestMarkerEnv);
  if (marker && *marker) {
    std::string cmdline = CommandLine(pid);
    if (cmdline.find(marker) == std::string::npos) {
      std::string line = fmt::format("procsweep: left {} alone, no test marker: {}\n", pid, cmdline);
      (void)!::write(2, line.data(), line.size());
      return false;
    }
  }
  return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
}

}  // namespace

Pipe::Pipe(Pipe&& o) noexcept { *this = std::move(o); }

Pipe& Pipe::operator=(Pipe&& o) noexcept {
  if (this != &o) {
    Close();
    write_ = std::exchange(o.write_, -1);
    read_ = std::exchange(o.read_, -1);
    handle_ = std::exchange(o.handle_, 0);
  }
  return *this;
}

void Pipe::Started() { CloseFd(write_); }

void Pipe::Close() {
  CloseFd(write_);
  CloseFd(read_);
}

base::Result<Pipe> NewPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::FailErrno("procsweep: pipe", errno);
  Pipe p;
  p.read_ = fds[0];
  p.write_ = fds[1];
  p.handle_ = PipeInode(fds[1]);
  return p;
}

std::optional<Pipe> Inherited(int fd, std::string_view name) {
  (void)name;
  uint64_t inode = PipeInode(fd);
  if (inode == 0) return std::nullopt;
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) return std::nullopt;
  Pipe p;
  p.write_ = fd;
  p.handle_ = inode;
  return p;
}

int Sweeper::Sweep(const std::vector<const Pipe*>& pipes, int passes, std::chrono::milliseconds pause) const {
  std::unordered_set<uint64_t> inodes;
  for (const Pipe* p : pipes)
    if (p && p->handle() != 0) inodes.insert(p->handle());
  if (inodes.empty()) return 0;
  int killed = 0;
  // Holders among our own children, round after round until none is left;
  // then the ended ones nobody else reaps.
  auto own_children = [&] {
    if (!reaped_elsewhere) return;
    // Each child is looked at once (an unreaped child keeps its id while it
    // ends). A child that ends between a listing and its look hands what it
    // started to us after that listing, and one we kill or that is ending
    // does so once it has ended, which we wait for: so the rounds go on
    // until a listing shows no child that was not there before.
    std::unordered_set<pid_t> seen;
    std::vector<int> ending;
    for (int round = 0; round < kMaxPasses; ++round) {
      bool news = false;
      for (pid_t pid : OwnChildren()) {
        if (pid == launcher || !seen.insert(pid).second) continue;
        news = true;
        const bool holds = HoldsPipe(pid, inodes);
        if (!holds && !Ending(pid)) continue;
        int pidfd = PidfdOpen(pid);
        if (pidfd < 0) continue;
        if (holds && Kill(pidfd, pid)) {
          ++killed;
        } else if (holds && !Ending(pid)) {  // left alone (test mode)
          ::close(pidfd);
          continue;
        }
        ending.push_back(pidfd);
      }
      if (!news) break;
      AwaitEnded(ending, kEndWait);
    }
    for (pid_t pid : OwnChildren()) {
      if (reaped_elsewhere(pid)) continue;
      siginfo_t info{};
      // Only one that has ended; a live child is left to end.
      (void)::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
    }
  };
  std::vector<int> ending;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (pass > 0 && pass < passes) std::this_thread::sleep_for(pause);
    own_children();
    bool found = false;
    for (pid_t pid : AllPids()) {
      if (pid == self || pid == launcher) continue;
      // The pidfd pins the process before its facts are read.
      int pidfd = PidfdOpen(pid);
      if (pidfd < 0) continue;
      // A holder killed now may start a successor first: look again once
      // it has ended. One left alone (test mode) is no reason to.
      if (HoldsPipe(pid, inodes) && Kill(pidfd, pid)) {
        ++killed;
        found = true;
        ending.push_back(pidfd);
      } else {
        ::close(pidfd);
      }
    }
    AwaitEnded(ending, kEndWait);
    if (!found && pass + 1 >= passes) {
      own_children();  // what was killed last is reaped
      break;
    }
  }
  return killed;
}

base::Status BecomeSubreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) return base::FailErrno("procsweep: subreaper", errno);
  return base::Ok();
}

Sweeper ForWorker() { return Sweeper{::getpid(), ::getppid()}; }
Sweeper ForPageWorker() { return Sweeper{::getpid(), ::getppid()}; }

std::optional<Sweeper> ForLauncher(pid_t launcher) {
  (void)launcher;
  return std::nullopt;
}

bool RunningFrom(const std::string& folder) {
  auto resolved = base::filepath::EvalSymlinks(folder);
  std::string prefix = base::filepath::Clean(resolved ? *resolved : folder);
  if (prefix != "/") prefix += "/";
  char buf[4097];
  for (pid_t pid : AllPids()) {
    ssize_t n = ::readlink(fmt::format("/proc/{}/exe", pid).c_str(), buf, sizeof buf - 1);
    if (n <= 0) continue;
    if (std::string_view(buf, static_cast<size_t>(n)).starts_with(prefix)) return true;
  }
  return false;
}

bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

}  // namespace fernwick::procsweep
