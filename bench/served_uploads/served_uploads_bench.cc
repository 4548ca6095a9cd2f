// Upload latency through a served folder's upload route: uploads of 25 MiB
// (new content each time, so every upload stores a file) from a page of the
// folder, against the floor of writing the same bytes to a temporary file
// with fsync, hard-linking it to its final name, flushing the folder and
// removing the temporary name. Prints p50 and p99 of both and their ratio
// (goal: at most 2x), and the time of the naming digest (SHA-256) alone
// against the same floor. Both stores run in each round, in turns, and their
// files are removed between rounds.
//
//   bench_served_uploads [ROUNDS] [MIB]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/common/loopback_bench.h"
#include "bench/common/upload_round.h"
#include "core/served/host/test_host.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/large_buffers.h"
#include "core/served/front/front.h"

using Clock = std::chrono::steady_clock;
using fernwick::bench::Ms;
using fernwick::bench::Percentile;
using namespace fernwick;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 51;
  const size_t size = (argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 25) << 20;
  // As the program does (core/program/entry/entry.cc).
  base::KeepLargeBuffers();
  base::ScopedTempDir tmp("fw-served-upload-bench-");
  const std::string site = tmp.Sub("site");
  (void)base::MkdirAll(site, 0700);
  (void)base::WriteFile(site + "/plan.html", "<!doctype html><html><body>plan</body></html>", 0644);
  servedhost::testing::TestHost host(site);
  if (!host.error.empty()) {
    std::fprintf(stderr, "host: %s\n", host.error.c_str());
    return 1;
  }
  const std::string token = host.host->Front("r1")->TokenFor("plan.html");
  const std::string floor_dir = tmp.Sub("floor");
  (void)base::MkdirAll(floor_dir, 0755);
  fernwick::bench::LoopbackClient client(host.port);

  std::mt19937_64 rng(20261218);
  std::string content(size, '\0');
  for (size_t k = 0; k + 8 <= content.size(); k += 8) {
    const uint64_t v = rng();
    std::memcpy(content.data() + k, &v, 8);
  }
  std::vector<double> ups, floors, hashes;
  for (int i = 0; i <= rounds; ++i) {
    std::memcpy(content.data(), &i, sizeof i);  // new content each round
    std::string body = "--B0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.png\"\r\n"
                       "Content-Type: image/png\r\n\r\n" + content + "\r\n--B0undary--\r\n";
    // The request is ready in memory before the clock starts, as the
    // floor's bytes are.
    const std::string request =
        "POST /_/upload/" + token + " HTTP/1.1\r\nHost: " + host.public_host + "\r\nOrigin: http://" +
        host.public_host + "\r\nSec-Fetch-Site: same-origin\r\nDocument-URL: http://" + host.public_host +
        "/plan.html\r\nContent-Type: multipart/form-data; boundary=B0undary\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    body.clear();
    body.shrink_to_fit();
    auto [up, floor, answer] = fernwick::bench::UploadAgainstFloor(client, request, floor_dir, i, content);
    if (answer.empty()) return 1;
    auto h0 = Clock::now();
    (void)base::Sha256Hex(content);
    auto h1 = Clock::now();
    constexpr std::string_view kURL = "\"url\":\"/_/uploads/";
    const std::string url = answer.substr(answer.find(kURL) + kURL.size());
    (void)base::Remove(site + "/uploads/" + url.substr(0, url.find('"')));
    (void)base::Remove(floor_dir + "/file-" + std::to_string(i) + ".bin");
    if (i == 0) continue;  // the first upload also makes the folders
    ups.push_back(up);
    floors.push_back(floor);
    hashes.push_back(Ms(h1 - h0));
  }
  const double u50 = Percentile(ups, 0.50), u99 = Percentile(ups, 0.99);
  const double f50 = Percentile(floors, 0.50), f99 = Percentile(floors, 0.99);
  const double h50 = Percentile(hashes, 0.50);
  double load[1] = {0};
  (void)::getloadavg(load, 1);
  std::printf("%zu MiB x%d, load %.1f | uploads: p50 %8.2f ms  p99 %8.2f ms | fsync+link floor: p50 %7.2f ms  "
              "p99 %7.2f ms | ratio p50 %.2fx  p99 %.2fx (goal <= 2x: %s) | SHA-256 alone p50 %.2f ms = %.2fx "
              "the floor\n",
              size >> 20, rounds, load[0], u50, u99, f50, f99, u50 / f50, u99 / f99,
              u50 / f50 <= 2 && u99 / f99 <= 2 ? "met" : "MISSED", h50, h50 / f50);
  return 0;
}
