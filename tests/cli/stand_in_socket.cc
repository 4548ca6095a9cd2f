#include "tests/cli/stand_in_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace fernwick::testing {

StandInSocket::StandInSocket(const std::string& path, Script script) : script_(std::move(script)) {
  unlink(path.c_str());
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0) {
    close(fd_);
    fd_ = -1;
  }
  if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
  thread_ = std::thread([this] { Serve(); });
}

StandInSocket::~StandInSocket() {
  if (stop_[1] >= 0) (void)write(stop_[1], "x", 1);
  thread_.join();
  for (int fd : {fd_, stop_[0], stop_[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::vector<std::string> StandInSocket::Lines() {
  std::lock_guard lock(mu_);
  return lines_;
}

void StandInSocket::Serve() {
  if (fd_ < 0) return;
  for (int n = 0;; ++n) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) return;
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    static constexpr char kBanner[] = "FERNWICK-SINGLE-INSTANCE-1\n";
    (void)send(c, kBanner, sizeof kBanner - 1, MSG_NOSIGNAL);
    std::string frame;
    char buf[4096];
    while (frame.find('\n') == std::string::npos) {
      ssize_t got = read(c, buf, sizeof buf);
      if (got <= 0) break;
      frame.append(buf, static_cast<size_t>(got));
    }
    std::string line = frame.substr(frame.empty() ? 0 : 1, frame.find('\n') == std::string::npos
                                                               ? std::string::npos
                                                               : frame.find('\n') - 1);
    {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    }
    if (auto answer = script_(n, line)) {
      std::string out = *answer + "\n";
      (void)send(c, out.data(), out.size(), MSG_NOSIGNAL);
    }
    close(c);
  }
}

}  // namespace fernwick::testing
