// A folder moving in from Corvanta Local brings its sync bookkeeping: the
// tree is copied into the service program's folder and kept only when its
// checksum equals the source's. The peer does the same work with the
// system's tools: cp -a of the tree, then sha256sum of every file of both
// trees. Rounds alternate the two so both meet the same load.
//
//   build/main/bench/move/bench_move [rounds] [files]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/load.h"
#include "bench/common/interleaved.h"
#include "core/sync/localimport/bookkeeping.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace {

namespace fp = base::filepath;
using fernwick::localimport::Session;

constexpr size_t kFileSize = 10'000;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int files = argc > 2 ? std::atoi(argv[2]) : 20'000;
  if (std::system("command -v cp >/dev/null && command -v sha256sum >/dev/null && command -v find >/dev/null") != 0) {
    std::fprintf(stderr, "bench_move: the peer needs cp, find and sha256sum\n");
    return 2;
  }
  auto tmp = base::MakeTempDir("fw-bench-move-");
  if (!tmp) return 1;
  const std::string ud = fp::Join(*tmp, "local"), ours = fp::Join(*tmp, "service"), peer = fp::Join(*tmp, "peer");
  Session s;
  s.id = "s1";
  s.root_id = "r1";
  const std::string src = fp::Join(ud, "sync-meta", "v2", "s1");
  std::string data(kFileSize, 'x');
  for (int i = 0; i < files; i++) {
    const std::string dir = fp::Join(src, fmt::format("blobs/{:02x}", i % 256));
    if (i < 256 && !base::MkdirAll(dir)) return 1;
    data[0] = static_cast<char>(i);
    data[1] = static_cast<char>(i >> 8);
    if (!base::WriteFile(fp::Join(dir, fmt::format("{:06}", i)), data)) return 1;
  }
  if (!base::WriteFile(fp::Join(src, "identity.json"), R"({"rootId":"r1"})")) return 1;
  const std::string peer_cmd = fmt::format(
      "rm -rf '{1}' && cp -a '{0}' '{1}' && find '{0}' -type f -print0 | xargs -0 sha256sum >/dev/null && "
      "find '{1}' -type f -print0 | xargs -0 sha256sum >/dev/null",
      src, peer);

  std::vector<double> ratios;
  std::printf("files %d of %zu bytes\nround  ours ms  peer ms  ratio  load\n", files, kFileSize);
  for (int r = 0; r < rounds; r++) {
    auto [o, p] = fernwick::bench::Interleaved(
        [&] {
          if (auto st = fernwick::localimport::CopyBookkeeping(ud, ours, "0123456789abcdef", s); !st) {
            std::fprintf(stderr, "bench_move: %s\n", st.error().message().c_str());
            std::abort();
          }
        },
        [&] {
          if (std::system(peer_cmd.c_str()) != 0) std::abort();
        },
        1);
    const double ratio = o.median / p.median;
    ratios.push_back(ratio);
    std::printf("%5d  %7.0f  %7.0f  %5.2fx  %s\n", r + 1, o.median, p.median, ratio, fernwick::bench::LoadAverages().c_str());
  }
  const fernwick::bench::Stats st = fernwick::bench::Of(ratios);
  std::printf("ratio ours/(cp -a + sha256sum of both): median %.2fx (min %.2f, max %.2f) over %d rounds (goal at most 1.2x: %s)\n",
              st.median, st.low, st.high, rounds, st.median <= 1.2 ? "met" : "missed");
  (void)base::RemoveAll(*tmp);
  return 0;
}
