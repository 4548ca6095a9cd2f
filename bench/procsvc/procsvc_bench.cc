// Costs of the process services on the hot paths:
//  - the peer-account check per accepted loopback connection: a
//    connect/accept/close loop with and without the check, and the two owner
//    lookups (netlink, /proc/net/tcp) alone;
//  - log throughput from 8 threads appending to one file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/system/log/logger.h"
#include "core/system/peer_check/owned_by.h"
#include "core/system/peer_check/peer_process.h"
#include "core/system/peer_check/peer_check.h"

namespace {

using fernwick::peeruid::Endpoint;

struct Listener {
  int fd = -1;
  sockaddr_in addr{};
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 512) != 0) abort();
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  }
  ~Listener() { close(fd); }
};

// A connected client; closed with a reset so that no TIME_WAIT piles up.
int Dial(const Listener& l) {
  int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(c, reinterpret_cast<const sockaddr*>(&l.addr), sizeof l.addr) != 0) abort();
  linger lg{1, 0};
  setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  return c;
}

// One connect, accept (with or without the check) and close per iteration.
void BM_AcceptLoopback(benchmark::State& state) {
  const bool with_check = state.range(0) != 0;
  Listener l;
  fernwick::peeruid::PeerCheck check(fernwick::peeruid::SelfAccount());
  for (auto _ : state) {
    int c = Dial(l);
    int s;
    if (with_check) {
      auto fd = check.Accept(l.fd);
      if (!fd) abort();
      s = *fd;
    } else {
      s = accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    close(c);
    close(s);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(with_check ? "with peer check" : "without check");
}
BENCHMARK(BM_AcceptLoopback)->Arg(0)->Arg(1)->UseRealTime();

// The owner lookup alone, with some unrelated connections open so that the
// socket tables are not trivially small.
void BM_PeerLookup(benchmark::State& state) {
  const bool netlink = state.range(0) == 0;
  Listener l;
  std::vector<int> fds;
  for (int i = 0; i < 200; ++i) {
    fds.push_back(Dial(l));
    fds.push_back(accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC));
  }
  sockaddr_storage ls{}, rs{};
  socklen_t ll = sizeof ls, rl = sizeof rs;
  getsockname(fds[1], reinterpret_cast<sockaddr*>(&ls), &ll);
  getpeername(fds[1], reinterpret_cast<sockaddr*>(&rs), &rl);
  Endpoint local = *fernwick::peeruid::EndpointFromSockaddr(reinterpret_cast<sockaddr*>(&ls), ll);
  Endpoint remote = *fernwick::peeruid::EndpointFromSockaddr(reinterpret_cast<sockaddr*>(&rs), rl);
  for (auto _ : state) {
    auto uid = netlink ? fernwick::peeruid::PeerSocketNetlink(local, remote)
                       : fernwick::peeruid::PeerSocketProc(local, remote);
    if (!uid || !uid->has_value()) abort();
  }
  for (int fd : fds) close(fd);
  state.SetLabel(netlink ? "netlink exact lookup" : "/proc/net/tcp scan, 400 sockets");
}
BENCHMARK(BM_PeerLookup)->Arg(0)->Arg(1);

// The process at the far end of one of 200 loopback connections (this one):
// a lookup that walks every process's descriptors, against one that walks
// the process found last first.
void BM_PeerProcess(benchmark::State& state) {
  const bool recent = state.range(0) == 1;
  Listener l;
  std::vector<int> fds;
  for (int i = 0; i < 200; ++i) {
    fds.push_back(Dial(l));
    fds.push_back(accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC));
  }
  sockaddr_storage ls{}, rs{};
  socklen_t ll = sizeof ls, rl = sizeof rs;
  getsockname(fds[1], reinterpret_cast<sockaddr*>(&ls), &ll);
  getpeername(fds[1], reinterpret_cast<sockaddr*>(&rs), &rl);
  Endpoint local = *fernwick::peeruid::EndpointFromSockaddr(reinterpret_cast<sockaddr*>(&ls), ll);
  Endpoint remote = *fernwick::peeruid::EndpointFromSockaddr(reinterpret_cast<sockaddr*>(&rs), rl);
  fernwick::peeruid::SocketHolders kept;
  for (auto _ : state) {
    fernwick::peeruid::SocketHolders fresh;
    auto p = fernwick::peeruid::PeerProcess(local, remote, recent ? kept : fresh);
    if (!p || p->pid != getpid()) abort();
  }
  for (int fd : fds) close(fd);
  state.SetLabel(recent ? "the process found last walked first" : "every process walked, this one last");
}
BENCHMARK(BM_PeerProcess)->Arg(0)->Arg(1);

std::unique_ptr<fernwick::logging::Logger> bench_logger;
std::string bench_dir;

void BM_LogLines(benchmark::State& state) {
  if (state.thread_index() == 0) {
    char tmpl[] = "/tmp/fw-logbench-XXXXXX";
    bench_dir = mkdtemp(tmpl);
    bench_logger = std::move(*fernwick::logging::Logger::New(bench_dir + "/fernwick.log"));
  }
  const std::string message = "Refused loopback connection from 127.0.0.1:53124 to 127.0.0.1:1212";
  for (auto _ : state) bench_logger->Printf("{} (thread {})", message, state.thread_index());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message.size() + 38));
  if (state.thread_index() == 0) {
    bench_logger.reset();
    std::system(("rm -rf " + bench_dir).c_str());
  }
}
BENCHMARK(BM_LogLines)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
