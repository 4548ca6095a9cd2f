// Upload latency through a site's upload route: uploads of 1 MiB and 25 MiB
// (new content each time, so every upload stores a file), against the floor
// of writing the same bytes to a temporary file with fsync, hard-linking it
// to its final name, flushing the folder and removing the temporary name.
// Prints p50 and p99 of both and their ratio (goal: at most 2x), and the
// time of the naming digest alone against the same floor. Both stores run
// in each round, in turns, and their files are removed between rounds.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/loopback_bench.h"
#include "bench/common/upload_round.h"
#include "bench/common/loopback_site.h"
#include "core/pages/server/server.h"
#include "core/history/versions/store.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/random_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;
using fernwick::bench::Ms;
using fernwick::bench::Percentile;
using namespace fernwick;

void Run(size_t size, int rounds) {
  base::ScopedTempDir tmp("fw-upload-bench-");
  std::string home = tmp.Sub("home");
  (void)base::MkdirAll(home + "/notes", 0700);
  std::string path = home + "/notes/plan.html";
  (void)base::WriteFile(path, "<html><body>plan</body></html>");
  ::setenv("FERNWICK_APP_DATA_DIR", tmp.Sub("data").c_str(), 1);

  fernwick::bench::LoopbackSite site(tmp, home);
  const int port = site.port;
  const std::string& host = site.host;
  auto& reg = site.reg;
  auto doc = *reg->Register(path, server::session::ViaOpened);
  site.Serve();
  const std::string library = site.srv->UploadsDir();

  fernwick::bench::LoopbackClient client(port);
  std::string floor_dir = tmp.Sub("floor");
  (void)base::MkdirAll(floor_dir, 0755);
  std::vector<double> ups, floors, hashes;
  std::string content = base::RandomBytes(size);
  for (int i = 0; i <= rounds; ++i) {
    std::memcpy(content.data(), &i, sizeof i);  // new content each round
    std::string body = "--B0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.png\"\r\n"
                       "Content-Type: image/png\r\n\r\n" + content + "\r\n--B0undary--\r\n";
    // The request is ready in memory before the clock starts, as the
    // floor's bytes are.
    std::string request = "POST /_/upload/" + doc->Token() + " HTTP/1.1\r\nHost: " + host +
                          "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: multipart/form-data; boundary=B0undary\r\n"
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    body.clear();
    body.shrink_to_fit();
    auto [up, floor, answer] = fernwick::bench::UploadAgainstFloor(client, request, floor_dir, i, content);
    if (answer.empty()) return;
    // The digest that names the upload, alone: a part no store can skip.
    auto h0 = Clock::now();
    (void)base::HmacSha256(content.substr(0, 32), content);
    auto h1 = Clock::now();
    // Both stored files go again, so that neither folder grows over the run.
    constexpr std::string_view kURL = "\"url\":\"/_/uploads/";
    const std::string url = answer.substr(answer.find(kURL) + kURL.size());
    (void)base::Remove(library + "/" + url.substr(0, url.find('"')));
    (void)base::Remove(floor_dir + "/file-" + std::to_string(i) + ".bin");
    if (i == 0) continue;  // the first upload also makes the library key
    ups.push_back(up);
    floors.push_back(floor);
    hashes.push_back(Ms(h1 - h0));
  }
  site.Close();
  double u50 = Percentile(ups, 0.50), u99 = Percentile(ups, 0.99);
  double f50 = Percentile(floors, 0.50), f99 = Percentile(floors, 0.99);
  double h50 = Percentile(hashes, 0.50);
  double load[1] = {0};
  (void)::getloadavg(load, 1);
  std::printf("%-7s x%d, load %.0f | uploads: p50 %8.2f ms  p99 %8.2f ms | fsync+link floor: p50 %7.2f ms  p99 %7.2f ms | "
              "ratio p50 %.2fx  p99 %.2fx (goal <= 2x: %s) | HMAC-SHA256 alone p50 %.2f ms = %.2fx the floor\n",
              size >= (25u << 20) ? "25 MiB" : "1 MiB", rounds, load[0], u50, u99, f50, f99, u50 / f50, u99 / f99,
              u50 / f50 <= 2 && u99 / f99 <= 2 ? "met" : "MISSED", h50, h50 / f50);
  std::fflush(stdout);
}

}  // namespace

// Without arguments both sizes run; "1" or "25" runs one of them, and a
// second argument sets its number of rounds.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 0;
  // Enough rounds that p99 is not simply the slowest one.
  if (only.empty() || only == "1") Run(1 << 20, rounds > 0 ? rounds : 500);
  if (only.empty() || only == "25") Run(25 << 20, rounds > 0 ? rounds : 101);
  return 0;
}
