#include "core/system/peer_check/socket_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "lib/base/file_util.h"

namespace fernwick::peeruid {
namespace {

// The number a whole name spells; nothing for any other name.
template <typename T>
std::optional<T> Number(std::string_view name) {
  T n{};
  auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  if (ec != std::errc() || p != name.data() + name.size() || name.empty()) return std::nullopt;
  return n;
}

// The inode of a descriptor link's target "socket:[N]".
std::optional<uint64_t> SocketInode(std::string_view target) {
  if (!target.starts_with("socket:[") || !target.ends_with("]")) return std::nullopt;
  return Number<uint64_t>(target.substr(8, target.size() - 9));
}

// The id of the process started last, as the system's load line ends
// with it ("0.50 0.40 0.30 1/300 12345"); nothing when it cannot be read.
std::optional<pid_t> LastProcessId(const std::string& proc) {
  auto line = base::ReadFileLimited(proc + "/loadavg", 256);
  if (!line) return std::nullopt;
  std::string_view v = *line;
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
  const size_t space = v.rfind(' ');
  return space == std::string_view::npos ? std::nullopt : Number<pid_t>(v.substr(space + 1));
}

// Orders pids from the newest process to the oldest. Ids are handed out
// upwards from the last one given and wrap around at the system's limit,
// so the newest are those at or below the last, downwards, then the ones
// above it (given before the wrap), downwards; without the last id, the
// highest first.
void NewestFirst(std::vector<pid_t>& pids, std::optional<pid_t> last) {
  std::sort(pids.begin(), pids.end(), std::greater<>());
  if (last) std::stable_partition(pids.begin(), pids.end(), [&](pid_t p) { return p <= *last; });
}

}  // namespace

SocketHolders::SocketHolders(std::string proc) : proc_(proc.empty() ? "/proc" : std::move(proc)) {}

std::optional<Holder> SocketHolders::Find(uint64_t inode) {
  std::lock_guard lk(mu_);
  if (auto it = noted_.find(inode); it != noted_.end()) {
    pid_t pid = it->second;
    noted_.erase(it);  // a socket is asked about once, for its connection
    return RememberLocked(pid);
  }
  size_t budget = kWalkLimit;
  std::vector<pid_t> walked;
  for (const Holder& h : std::vector<Holder>(recent_)) {
    walked.push_back(h.pid);
    if (WalkLocked(h.pid, inode, budget)) return RememberLocked(h.pid);
  }
  std::vector<pid_t> pids;
  if (DIR* d = opendir(proc_.c_str())) {
    while (dirent* e = readdir(d)) {
      auto pid = Number<pid_t>(e->d_name);
      if (pid && *pid > 0 && std::find(walked.begin(), walked.end(), *pid) == walked.end()) pids.push_back(*pid);
    }
    closedir(d);
  }
  // The newest processes first: a connection from a process not among the
  // recent ones most likely comes from one just started (a command, a
  // script), which an oldest-first walk would reach after every
  // long-running one. This process's own sockets (the server's side of
  // every connection) are walked last: its peers are seldom in it.
  NewestFirst(pids, LastProcessId(proc_));
  const pid_t self = getpid();
  std::stable_partition(pids.begin(), pids.end(), [&](pid_t p) { return p != self; });
  for (pid_t pid : pids) {
    if (budget == 0) break;
    if (WalkLocked(pid, inode, budget)) return RememberLocked(pid);
  }
  return std::nullopt;
}

bool SocketHolders::WalkLocked(pid_t pid, uint64_t inode, size_t& budget) {
  const std::string dir = fmt::format("{}/{}/fd", proc_, pid);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;  // gone, or another account's
  bool found = false;
  char target[64];
  while (budget > 0) {
    dirent* e = readdir(d);
    if (e == nullptr) break;
    if (e->d_name[0] == '.') continue;
    --budget;
    ssize_t n = readlinkat(dirfd(d), e->d_name, target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) continue;
    auto socket = SocketInode(std::string_view(target, static_cast<size_t>(n)));
    if (!socket) continue;
    if (*socket == inode) {
      found = true;
      continue;
    }
    if (noted_.size() >= kNotedLimit) noted_.clear();
    noted_[*socket] = pid;
  }
  closedir(d);
  return found;
}

Holder SocketHolders::RememberLocked(pid_t pid) {
  auto it = std::find_if(recent_.begin(), recent_.end(), [&](const Holder& h) { return h.pid == pid; });
  Holder h;
  if (it != recent_.end()) {
    h = std::move(*it);
    recent_.erase(it);
  } else {
    h.pid = pid;
    if (int fd = open(fmt::format("{}/{}/comm", proc_, pid).c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      char buf[64];
      ssize_t n = read(fd, buf, sizeof buf);
      close(fd);
      if (n > 0) h.name.assign(buf, static_cast<size_t>(n));
      while (!h.name.empty() && h.name.back() == '\n') h.name.pop_back();
    }
  }
  recent_.insert(recent_.begin(), h);
  if (recent_.size() > kRecentLimit) recent_.pop_back();
  return h;
}

}  // namespace fernwick::peeruid
