#include "core/system/platform/port_owner.h"

#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "core/system/platform/proc_net_tcp.h"

namespace fernwick::platform {
namespace {

std::vector<pid_t> ProcessIds() {
  std::vector<pid_t> pids;
  DIR* d = opendir("/proc");
  if (d == nullptr) return pids;
  while (dirent* e = readdir(d)) {
    pid_t pid = 0;
    std::string_view name = e->d_name;
    auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec == std::errc() && p == name.data() + name.size() && pid > 0) pids.push_back(pid);
  }
  closedir(d);
  std::sort(pids.begin(), pids.end());
  return pids;
}

// For each wanted socket inode, the first process (by id) holding it.
std::map<uint64_t, pid_t> HoldersOf(const std::vector<uint64_t>& inodes) {
  std::map<uint64_t, pid_t> found;
  for (pid_t pid : ProcessIds()) {
    std::string fd_dir = fmt::format("/proc/{}/fd", pid);
    DIR* d = opendir(fd_dir.c_str());
    if (d == nullptr) continue;  // gone, or another account's
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[64];
      std::string link = fd_dir + "/" + e->d_name;
      ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      std::string_view t(target, static_cast<size_t>(n));
      if (!t.starts_with("socket:[") || !t.ends_with("]")) continue;
      uint64_t inode = 0;
      t = t.substr(8, t.size() - 9);
      if (std::from_chars(t.data(), t.data() + t.size(), inode).ec != std::errc()) continue;
      if (std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) found.emplace(inode, pid);
    }
    closedir(d);
    if (found.size() == inodes.size()) break;
  }
  return found;
}

}  // namespace

std::string CommandName(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/comm", pid));
  std::string name;
  std::getline(in, name);
  return name;
}

int RankListenHost(std::string_view host) {
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  if (host == "127.0.0.1" || host == "localhost" || host == "::1") return 2;
  if (host == "*" || host == "::" || host == "0.0.0.0") return 1;
  return 0;
}

std::optional<ListenerOwner> PickListenerOwner(const std::vector<ListenerOwner>& candidates) {
  const ListenerOwner* best = nullptr;
  for (const auto& c : candidates) {
    if (c.rank > 0 && (best == nullptr || c.rank > best->rank)) best = &c;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::optional<PortOwnerInfo> PortOwner(uint16_t port) {
  std::vector<TcpSocketEntry> listeners;
  for (int family : {AF_INET, AF_INET6}) {
    auto entries = ReadProcNetTcp(family);
    if (!entries) continue;
    for (const auto& e : *entries) {
      if (e.state == kTcpListen && e.local_port == port && e.inode != 0) listeners.push_back(e);
    }
  }
  if (listeners.empty()) return std::nullopt;
  std::vector<uint64_t> inodes;
  for (const auto& e : listeners) inodes.push_back(e.inode);
  auto holders = HoldersOf(inodes);

  std::vector<ListenerOwner> candidates;
  for (const auto& e : listeners) {
    auto it = holders.find(e.inode);
    if (it == holders.end()) continue;
    candidates.push_back({it->second, CommandName(it->second), RankListenHost(AddressText(e.family, e.local))});
  }
  auto best = PickListenerOwner(candidates);
  if (!best) return std::nullopt;
  PortOwnerInfo info{best->pid, best->name};
  if (info.name.empty()) info.name = fmt::format("PID {}", info.pid);
  return info;
}

base::Status QuitProcess(pid_t pid, bool force) {
  if (kill(pid, force ? SIGKILL : SIGTERM) != 0) return base::FailErrno(fmt::format("platform: signal {}", pid), errno);
  return base::Ok();
}

}  // namespace fernwick::platform
