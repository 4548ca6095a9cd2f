// A small program the process tests start (also as another account):
//
//   owner DIR            try to become the single-instance owner of DIR; print
//                        "owner" or "not-owner" (or "error: ..."); an owner
//                        answers commands with "echo <cmd>", prints
//                        "file <path>" for each path handed over, and lets go
//                        when its standard input ends
//   send DIR CMD         send a command; print the answer or "error: ..."
//   sendfile DIR PATH    hand a path to the owner; print "sent" or "error: ..."
//   tcp HOST PORT        connect, send a request line, print "bytes N" with
//                        the number of bytes answered before the end
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/system/platform/single_instance.h"

namespace {

std::mutex out_mu;

void Say(const std::string& line) {
  std::lock_guard l(out_mu);
  printf("%s\n", line.c_str());
  fflush(stdout);
}

int Owner(const std::string& dir) {
  auto guard = fernwick::platform::NewSingleInstance(dir);
  auto r = guard->TryLock();
  if (!r) {
    Say("error: " + r.error().message());
    return 1;
  }
  if (!*r) {
    Say("not-owner");
    return 0;
  }
  guard->OnCommand([](std::string_view cmd) { return "echo " + std::string(cmd); });
  guard->OnFileReceived([](const std::string& path) { Say("file " + path); });
  Say("owner");
  char buf[256];
  while (read(0, buf, sizeof buf) > 0) {
  }
  guard->Unlock();
  return 0;
}

int Tcp(const char* host, int port) {
  sockaddr_storage ss{};
  socklen_t len;
  int family = strchr(host, ':') ? AF_INET6 : AF_INET;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &a->sin_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, host, &a->sin6_addr);
    len = sizeof *a;
  }
  int fd = socket(family, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    Say(std::string("error: connect: ") + strerror(errno));
    return 1;
  }
  (void)!send(fd, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL);
  size_t total = 0;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
  close(fd);
  Say("bytes " + std::to_string(total));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "owner" && argc == 3) return Owner(argv[2]);
  if (cmd == "send" && argc == 4) {
    auto r = fernwick::platform::NewSingleInstance(argv[2])->SendCommand(argv[3]);
    Say(r ? *r : "error: " + r.error().message());
    return r ? 0 : 1;
  }
  if (cmd == "sendfile" && argc == 4) {
    auto r = fernwick::platform::NewSingleInstance(argv[2])->SendFilePath(argv[3]);
    Say(r ? "sent" : "error: " + r.error().message());
    return r ? 0 : 1;
  }
  if (cmd == "tcp" && argc == 4) return Tcp(argv[2], atoi(argv[3]));
  fprintf(stderr, "usage: procsvc_helper owner|send|sendfile|tcp ...\n");
  return 2;
}
