// Self-update benchmark: the download, check and stage of a 30 MB gzipped
// program from a local https server (Node.js, the tests' feed server),
// against the same work by hand in the same run: `curl -o`, `sha256sum` and
// `gunzip`. Several interleaved rounds; prints p50 and spread of each, their
// ratio against the goal (1.3x) and the load.
//
//   bench_update [rounds]
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/interleaved.h"
#include "core/updates/feed/download.h"
#include "core/updates/swap/stage.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kProgramBytes = 30u << 20;
constexpr double kGoal = 1.3;

// Bytes that compress about as well as a program does.
std::string MakeProgram() {
  std::mt19937 rng(7);
  std::string s;
  s.reserve(kProgramBytes);
  std::vector<std::string> words;
  for (int i = 0; i < 4000; i++) {
    std::string w(4 + rng() % 12, ' ');
    for (char& c : w) c = static_cast<char>(rng());
    words.push_back(w);
  }
  while (s.size() < kProgramBytes) s += words[rng() % words.size()];
  s.resize(kProgramBytes);
  return s;
}

std::string Gzip(const std::string& data) {
  std::string out(compressBound(data.size()) + 64, '\0');
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench_update: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  for (const char* peer : {"curl", "sha256sum", "gunzip", "node", "openssl"}) {
    if (!base::LookPath(peer)) return Fail(fmt::format("the peer {} is missing", peer));
  }
  auto dir = base::MakeTempDir("fernwick-bench-update-");
  if (!dir) return Fail(dir.error().message());
  const std::string root = *dir;
  auto cert = base::Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-keyout", root + "/tls.key", "-out", root + "/tls.crt", "-days", "2", "-subj",
                         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                        "", std::chrono::seconds(60));
  if (!cert || !cert->status.ok()) return Fail("openssl could not make a certificate");
  ::setenv("SSL_CERT_FILE", (root + "/tls.crt").c_str(), 1);
  (void)base::MkdirAll(root + "/feed");
  std::string gz = Gzip(MakeProgram());
  (void)base::WriteFile(root + "/feed/fernwick.gz", gz);
  std::string sha = base::Sha256Hex(gz);

  base::ProcessOptions o;
  o.argv = {"node", FW_FEED_SERVER, root + "/tls.crt", root + "/tls.key", root + "/feed"};
  o.err = base::Stdio::kInherit;
  auto server = base::Process::Start(o);
  if (!server) return Fail("node: " + server.error().message());
  std::string line;
  char c;
  pollfd pfd{server->stdout_fd(), POLLIN, 0};
  while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 20000) > 0 && ::read(server->stdout_fd(), &c, 1) == 1) {
    line += c;
  }
  int port = line.rfind("port ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
  if (port == 0) return Fail("the feed server did not start");
  std::string url = fmt::format("https://127.0.0.1:{}/fernwick.gz", port);
  (void)base::MkdirAll(root + "/lib");
  std::string install = root + "/lib/fernwick";

  http::Client client;
  std::vector<double> ours, peer;
  for (int r = 0; r < rounds; r++) {
    auto t0 = Clock::now();
    auto got = fernwick::update::Download(client, url, sha, static_cast<int64_t>(gz.size()), root + "/dl");
    if (!got) return Fail(got.error().message());
    auto staged = fernwick::update::Stage(*got, install);
    if (!staged) return Fail(staged.error().message());
    ours.push_back(Ms(Clock::now() - t0));
    (void)base::RemoveAll(root + "/dl");

    t0 = Clock::now();
    auto by_hand = base::Run({"sh", "-c",
                              "curl -s --cacert \"$0/tls.crt\" -o \"$0/hand.gz\" \"$1\" && sha256sum \"$0/hand.gz\" "
                              ">/dev/null && gunzip -c \"$0/hand.gz\" > \"$0/hand\"",
                              root, url},
                             "", std::chrono::seconds(120));
    if (!by_hand || !by_hand->status.ok()) return Fail("curl, sha256sum and gunzip failed");
    peer.push_back(Ms(Clock::now() - t0));
  }
  (void)server->Signal(SIGTERM);
  (void)server->Wait();
  (void)base::RemoveAll(root);

  double p50 = Percentile(ours, 0.5), q50 = Percentile(peer, 0.5);
  fmt::print("download, check and stage of {:.1f} MB gzipped ({} MB program), {} rounds; load {}\n",
             static_cast<double>(gz.size()) / 1e6, kProgramBytes >> 20, rounds, fernwick::bench::LoadAverages());
  fmt::print("  fernwick:                   p50 {:.1f} ms, min {:.1f}, max {:.1f}\n", p50,
             *std::min_element(ours.begin(), ours.end()), *std::max_element(ours.begin(), ours.end()));
  fmt::print("  curl + sha256sum + gunzip:  p50 {:.1f} ms, min {:.1f}, max {:.1f}\n", q50,
             *std::min_element(peer.begin(), peer.end()), *std::max_element(peer.begin(), peer.end()));
  double ratio = p50 / q50;
  fmt::print("  ratio fernwick / by hand: {:.2f}x (goal at most {:.1f}x): {}\n", ratio, kGoal,
             ratio <= kGoal ? "met" : "not met");
  return 0;
}
