// What the core adds to a large read of an app window: a 16 MiB readBytes
// of a picked file through the core (the window's call, the core's check,
// the worker frame out through the window and the 22 MiB result back in,
// the reply out again) against the stand-in window asking its own worker
// for the same read directly, taking turns at going first. Both end with
// the same base64 line reaching this program over the window's control
// channel. The file is read warm (it stays in the page cache). Prints each
// round's medians with their ratio and the load, the p50 and p99 of each
// read, and the median and spread of the ratio (goal: through the core at
// most 3x the direct read).
//
//   bench_appfiles [ROUNDS [READS]]   default 7 rounds of 5 reads each way
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/app_window.h"
#include "bench/common/bench_core.h"
#include "bench/common/interleaved.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/encoding.h"
#include "lib/base/process.h"
#include "lib/base/random_bytes.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr char kID[] = "0123456789abcdef";
constexpr size_t kFileBytes = 16u << 20;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The window's control channel, read line by line without keeping what
// the bench does not ask for (each read answers a 22 MiB line).
class Control {
 public:
  static std::optional<Control> Connect(const std::string& home) {
    const std::string file = fmt::format("{}/fakewindow-{}.port", home, kID);
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(file);
      int port = 0;
      if (in >> port && port > 0) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          int one = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          return Control(fd);
        }
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  void Send(const std::string& line) {
    const std::string out = line + "\n";
    size_t off = 0;
    while (off < out.size()) {
      ssize_t n = ::send(fd_, out.data() + off, out.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  // The next line that fits (skipping the others); "" when none came
  // within 60 s.
  std::string Next(const std::function<bool(std::string_view)>& fits) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      size_t nl;
      while ((nl = buf_.find('\n', searched_)) != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        searched_ = 0;
        if (fits(line)) return line;
      }
      searched_ = buf_.size();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return "";
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[1 << 16];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return "";
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  Control(Control&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  ~Control() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  explicit Control(int fd) : fd_(fd) {}
  int fd_;
  std::string buf_;
  size_t searched_ = 0;
};

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int reads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  fernwick::bench::BenchCore core("appfiles", FERNWICK_BIN);
  core.SetEnv("FERNWICK_APP_WINDOW", FAKEWINDOW_JS);
  const std::string page =
      R"(<!doctype html><html><head><title>Reader</title><script type="text/x-wisp-app">{"can":["files"]}</script>)"
      "</head><body><script>let n = 1;</script></body></html>\n";
  const std::string doc = core.home + "/notes/reader.html";
  std::ofstream(doc, std::ios::binary) << page;
  fs::create_directories(core.home + "/notes/data");
  const std::string file = core.home + "/notes/data/big.bin";
  const std::string bytes = base::RandomBytes(kFileBytes);
  std::ofstream(file, std::ios::binary) << bytes;
  const size_t want = base::Base64Encode(bytes).size();
  auto identity = fernwick::codeset::Of(page);
  if (!identity || !fernwick::bench::StartWithAppWindow(core, FERNWICK_BIN, kID, "Reader", doc, identity->HashV2))
    return 1;
  auto control = Control::Connect(core.home);
  if (!control) {
    fmt::print(stderr, "the stand-in window did not open its control channel\n");
    return 1;
  }
  control->Send(R"({"type":"fake.page","id":"1"})");
  if (control->Next([](std::string_view l) { return StartsWith(l, R"({"fake":"page")"); }).find("\"served\":\"\"") !=
      std::string::npos) {
    fmt::print(stderr, "the window's page came without a served token\n");
    return 1;
  }
  auto reply_to = [&](const std::string& id) {
    const std::string prefix = R"({"type":"reply","id":")" + id + "\"";
    return control->Next([&](std::string_view l) { return StartsWith(l, prefix); });
  };
  control->Send(R"({"type":"call","id":"1.1","power":"files","method":"chooseFile"})");
  (void)reply_to("1.1");
  control->Send(R"({"type":"native","id":"1.1","value":{"path":)" + json::Quoted(file) + "}}");
  auto picked = json::Read(reply_to("1.1"));
  const std::string handle(picked ? (*picked)["value"]["id"].StringOr("") : "");
  if (handle.size() != 32) {
    fmt::print(stderr, "the chooser gave no handle\n");
    return 1;
  }

  int next = 2;
  std::vector<double> core_ms, direct_ms;
  // One read through the core; its milliseconds, negative when it failed.
  auto through_core = [&]() -> double {
    const std::string id = fmt::format("1.{}", next++);
    const auto t0 = Clock::now();
    control->Send(R"({"type":"call","id":")" + id + R"(","power":"files","method":"readBytes","args":{"handle":")" +
                  handle + "\"}}");
    const std::string line = reply_to(id);
    const double ms = Ms(Clock::now() - t0);
    const size_t at = line.find(R"("value":")");
    if (at == std::string::npos || line.size() - at - 11 != want) {
      fmt::print(stderr, "read {} through the core failed: {}\n", id, line.substr(0, 200));
      return -1;
    }
    core_ms.push_back(ms);
    return ms;
  };
  // The same read asked of the window's worker directly.
  auto direct = [&]() -> double {
    const std::string id = fmt::format("d{}", next++);
    const auto t0 = Clock::now();
    control->Send(R"({"type":"fake.worker","op":{"id":")" + id + R"(","op":"fs","fs":{"call":"read","root":)" +
                  json::Quoted(fs::path(file).parent_path().string()) + R"(,"path":"big.bin","deny":)" +
                  json::Quoted(core.base + "/fernwick") + "}}}");
    const std::string prefix = R"({"fake":"worker","data":{"id":")" + id + "\"";
    const std::string line = control->Next([&](std::string_view l) { return StartsWith(l, prefix); });
    const double ms = Ms(Clock::now() - t0);
    const size_t at = line.find(R"("value":")");
    if (at == std::string::npos || line.size() - at - 12 != want) {
      fmt::print(stderr, "the direct read {} failed: {}\n", id, line.substr(0, 200));
      return -1;
    }
    direct_ms.push_back(ms);
    return ms;
  };
  // Both ways once before timing: the worker starts, the file is cached.
  if (direct() < 0 || through_core() < 0) return 1;
  core_ms.clear();
  direct_ms.clear();

  std::vector<double> ratios;
  fmt::print("readBytes of a {} byte file through the core, against the window's worker read directly:\n", kFileBytes);
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> tc, td;
    if (!fernwick::bench::TakeTurns(reads, r % 2 == 0, through_core, direct, &tc, &td)) return 1;
    const double mc = fernwick::bench::Of(tc).median, md = fernwick::bench::Of(td).median;
    ratios.push_back(mc / md);
    fmt::print("  round {}: core {:.1f} ms, direct {:.1f} ms, ratio {:.2f} (load {})\n", r + 1, mc, md, mc / md,
               fernwick::bench::LoadAverages());
  }
  const fernwick::bench::Stats s = fernwick::bench::Of(ratios);
  fmt::print("  through the core: p50 {:.1f} ms, p99 {:.1f} ms; direct: p50 {:.1f} ms, p99 {:.1f} ms ({} reads each)\n",
             fernwick::bench::PercentileOf(core_ms, 0.5), fernwick::bench::PercentileOf(core_ms, 0.99),
             fernwick::bench::PercentileOf(direct_ms, 0.5), fernwick::bench::PercentileOf(direct_ms, 0.99),
             core_ms.size());
  fmt::print("  ratio median {:.2f} (spread {:.2f} to {:.2f}; goal at most 3: {})\n", s.median, s.low, s.high,
             s.median <= 3 ? "met" : "missed");
  return 0;
}
