// Costs of the worker children, each beside a peer run in the same rounds:
//  - streaming a command's output through a --page-worker (each chunk a
//    base64 result line, decoded by the core's client) against the same
//    bytes piped through base64 alone: goal 2x;
//  - one sweep pass over the process table among 500 extra processes of
//    50 descriptors each, against `ls -l /proc/*/fd`: goal 1x.
//
//   build/main/bench/worker/bench_worker [MiB to stream, default 1024] [rounds, default 3]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/load.h"
#include "bench/common/interleaved.h"
#include "core/apps/worker/page_worker.h"
#include "core/system/stray_sweep/procsweep.h"
#include "lib/base/large_buffers.h"
#include "lib/base/process.h"

namespace {

using fernwick::bench::Interleaved;
using fernwick::bench::Stats;

void Report(const char* what, const Stats& ours, const Stats& peer, double goal) {
  std::printf("%s\n  ours: median %.1f ms (%.1f..%.1f)\n  peer: median %.1f ms (%.1f..%.1f)\n", what, ours.median,
              ours.low, ours.high, peer.median, peer.low, peer.high);
  std::printf("  ratio ours/peer %.2f (goal %.0fx), load %s\n", ours.median / peer.median, goal, fernwick::bench::LoadAverages().c_str());
}

bool RunShell(const std::string& script) {
  auto r = base::Run({"sh", "-c", script}, "", std::chrono::minutes(10));
  return r && r->status.ok();
}

void Streaming(long mib, int rounds) {
  auto worker = fernwick::appworker::PageWorker::Start(FERNWICK_BIN);
  if (!worker) {
    std::fprintf(stderr, "no page worker: %s\n", worker.error().message().c_str());
    std::exit(1);
  }
  fernwick::appworker::ExecOp op;
  op.argv = {"head", "-c", std::to_string(mib) + "M", "/dev/zero"};
  op.dir = "/tmp";
  op.env = {"PATH=/usr/bin:/bin"};
  op.stream = true;
  const size_t want = static_cast<size_t>(mib) << 20;
  auto ours = [&] {
    size_t got = 0;
    auto r = (*worker)->Execute(base::Background(), op, nullptr, nullptr,
                                [&](std::string_view, std::string_view bytes) { got += bytes.size(); });
    if (!r || got != want) {
      std::fprintf(stderr, "streamed %zu of %zu bytes\n", got, want);
      std::exit(1);
    }
  };
  std::string peer_script = "head -c " + std::to_string(mib) + "M /dev/zero | base64 > /dev/null";
  auto peer = [&] {
    if (!RunShell(peer_script)) {
      std::fprintf(stderr, "peer failed: %s\n", peer_script.c_str());
      std::exit(1);
    }
  };
  auto [a, b] = Interleaved(ours, peer, rounds);
  Report(("stream " + std::to_string(mib) + " MiB through --page-worker vs " + peer_script).c_str(), a, b, 2);
  (*worker)->Close("quit");
}

void Sweeping(int rounds) {
  // 500 processes holding 50 descriptors each (the three standard ones and
  // 47 more).
  std::vector<int> extra;
  for (int i = 0; i < 47; ++i) extra.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  std::vector<base::Process> crowd;
  for (int i = 0; i < 500; ++i) {
    base::ProcessOptions opts;
    opts.argv = {"sleep", "600"};
    opts.in = base::Stdio::kNull;
    opts.out = base::Stdio::kNull;
    opts.err = base::Stdio::kNull;
    opts.extra_fds = extra;
    auto p = base::Process::Start(opts);
    if (!p) {
      std::fprintf(stderr, "could not start the crowd: %s\n", p.error().message().c_str());
      std::exit(1);
    }
    crowd.push_back(std::move(*p));
  }
  for (int fd : extra) ::close(fd);
  auto pipe = fernwick::procsweep::NewPipe();
  if (!pipe) std::exit(1);
  fernwick::procsweep::Sweeper sweeper{::getpid(), 0};
  auto ours = [&] {
    if (sweeper.Sweep({&*pipe}, 1, std::chrono::milliseconds(0)) != 0) std::exit(1);
  };
  auto peer = [&] {
    // ls fails on processes it may not read; its time is what counts.
    (void)RunShell("ls -l /proc/*/fd > /dev/null 2>&1");
  };
  auto [a, b] = Interleaved(ours, peer, rounds);
  Report("one sweep pass among 500 processes of 50 descriptors vs ls -l /proc/*/fd", a, b, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // As the core runs (its host sets this at start).
  base::KeepLargeBuffers();
  long mib = argc > 1 ? std::atol(argv[1]) : 1024;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  Streaming(mib, rounds);
  Sweeping(rounds * 3);
  return 0;
}
