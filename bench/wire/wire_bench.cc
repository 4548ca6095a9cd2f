// The helper bus's fan-out against a small Node.js server doing the same
// (peer.js beside this file), in the same run: eight observers follow one
// document; one program posts envelopes one after another, and each send
// counts from its POST until the eighth observer has read its frame.
// Prints sends per second and p50/p99 for both, and the ratios.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/loopback_bench.h"
#include "core/agents/bus/core.h"
#include "lib/base/process.h"
#include "lib/http/listener.h"
#include "lib/http/request.h"
#include "lib/http/response.h"
#include "lib/http/server.h"

namespace fernwick::bench {
namespace {

constexpr char kDoc[] = "/bench/doc.html";
constexpr int kObservers = 8;
constexpr int kWarmup = 200;
constexpr int kSends = 3000;

struct Figures {
  double per_second = 0, p50 = 0, p99 = 0;
};

// An event-stream reader on its own connection.
class Stream {
 public:
  Stream(int port, const std::string& target) : client_(port) {
    client_.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  int fd() const { return client_.fd(); }
  // Reads what is there; true once marker has arrived (and drops what came
  // before it).
  bool ReadFor(const std::string& marker) {
    char buf[65536];
    ssize_t n = ::read(fd(), buf, sizeof buf);
    if (n > 0) data_.append(buf, static_cast<size_t>(n));
    size_t at = data_.find(marker);
    if (at == std::string::npos) return false;
    data_.erase(0, at + marker.size());
    return true;
  }

 private:
  LoopbackClient client_;
  std::string data_;
};

Figures Drive(int port, const std::string& sub_target, const std::string& send_target, const std::string& file) {
  std::vector<std::unique_ptr<Stream>> streams;
  for (int i = 0; i < kObservers; ++i) streams.push_back(std::make_unique<Stream>(port, sub_target));
  for (auto& s : streams) {
    while (!s->ReadFor("\r\n\r\n")) {
    }
  }
  LoopbackClient sender(port);
  std::vector<double> ms;
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kWarmup + kSends; ++i) {
    if (i == kWarmup) started = std::chrono::steady_clock::now();
    std::string id = "m" + std::to_string(i);
    std::string body = R"({"v":1,"type":"wire/status","id":")" + id + R"(","file":")" + file +
                       R"(","text":"progress of the run, one line"})";
    auto t0 = std::chrono::steady_clock::now();
    auto [status, answer] = sender.Do("POST", "127.0.0.1", send_target, "Content-Type: application/json\r\n", body);
    if (status != 200) {
      std::fprintf(stderr, "send answered %d: %s\n", status, answer.c_str());
      return {};
    }
    std::string marker = "\"id\":\"" + id + "\"";
    std::vector<bool> got(kObservers, false);
    int left = kObservers;
    while (left > 0) {
      std::vector<pollfd> fds;
      for (int k = 0; k < kObservers; ++k) fds.push_back(pollfd{streams[k]->fd(), POLLIN, 0});
      ::poll(fds.data(), fds.size(), 1000);
      for (int k = 0; k < kObservers; ++k) {
        if (!got[k] && (fds[k].revents & POLLIN) && streams[k]->ReadFor(marker)) {
          got[k] = true;
          --left;
        }
      }
    }
    if (i >= kWarmup) ms.push_back(Ms(std::chrono::steady_clock::now() - t0));
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return {kSends / secs, Percentile(ms, 0.5), Percentile(ms, 0.99)};
}

Figures Ours() {
  wire::Documents docs;
  docs.caller = [](const http::Request&) { return wire::Caller{.page = false, .allowed = true}; };
  docs.target = [](const http::Request&, bool, std::string_view file) -> std::optional<wire::Document> {
    if (file != kDoc) return std::nullopt;
    return wire::Document{kDoc, "doc.html", nullptr};
  };
  auto write_error = [](http::ResponseWriter& w, int status, std::string_view msg) { http::Error(w, msg, status); };
  wire::Core core(docs, wire::Policy{}, nullptr, write_error);
  http::ServerOptions opts;
  opts.handler = core.Mux();
  http::Server server(opts);
  auto l = http::ListenTCP("127.0.0.1", 0);
  if (!l) return {};
  int port = http::ListenerPort(**l);
  server.Serve(*l);
  Figures f = Drive(port, std::string("/_/wire/subscribe?file=") + kDoc, "/_/wire/send", kDoc);
  core.Shutdown();
  (void)server.Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  return f;
}

std::optional<Figures> Node(const std::string& script) {
  base::ProcessOptions opts;
  opts.argv = {"node", script};
  opts.in = base::Stdio::kPipe;
  opts.err = base::Stdio::kInherit;
  auto p = base::Process::Start(opts);
  if (!p) {
    std::fprintf(stderr, "node: %s\n", p.error().message().c_str());
    return std::nullopt;
  }
  std::string line;
  char c;
  while (::read(p->stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
  if (line.empty()) return std::nullopt;
  Figures f = Drive(std::stoi(line), "/sub", "/send", kDoc);
  p->CloseStdin();
  (void)p->Wait();
  return f;
}

}  // namespace
}  // namespace fernwick::bench

int main(int argc, char** argv) {
  using namespace fernwick::bench;
  std::string script = std::string(FW_SOURCE_DIR) + "/bench/wire/peer.js";
  if (argc > 1) script = argv[1];
  Figures ours = Ours();
  auto node = Node(script);
  std::printf("bus fan-out, %d observers, %d sends\n", kObservers, kSends);
  std::printf("  ours: %.0f sends/s, p50 %.3f ms, p99 %.3f ms\n", ours.per_second, ours.p50, ours.p99);
  if (!node) {
    std::printf("  node: not run\n");
    return 1;
  }
  std::printf("  node: %.0f sends/s, p50 %.3f ms, p99 %.3f ms\n", node->per_second, node->p50, node->p99);
  std::printf("  rate ours/node %.2fx (goal >= 1), p99 ours/node %.2fx (goal <= 1)\n",
              ours.per_second / node->per_second, ours.p99 / node->p99);
  return 0;
}
