// The data interface through a site: one-field writes into a 5 MiB page
// (POST /_/api/... with If-Match, each write changes the field) against the
// floor of writing the same bytes with a temporary file, fsync, rename and a
// folder fsync; then reads of one value (GET /_/api/...?data={t:h1}).
// Usage: bench_dataroutes [--page FILE] [--iterations N]
// Prints the write p50/p99 and its ratio to the floor, and
// "ours_ms=<mean milliseconds per read>" for `run`; --page keeps the page.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/server/server.h"
#include "core/specwire/etag.h"
#include "core/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace fernwick;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

// One keep-alive connection of a program (no Origin, no Sec-Fetch-Site).
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::perror("connect");
  }
  ~Client() { ::close(fd_); }
  std::pair<int, std::string> Do(const std::string& method, const std::string& host, const std::string& target,
                                 const std::string& extra, const std::string& body) {
    Send(method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    std::string data;
    char buf[65536];
    for (;;) {
      size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t cl = data.find("Content-Length: ");
        if (cl != std::string::npos && cl < end) {
          size_t len = std::stoul(data.substr(cl + 16));
          if (data.size() >= end + 4 + len) return {std::stoi(data.substr(9, 3)), data.substr(end + 4, len)};
        }
      }
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return {0, data};
      data.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  void Send(const std::string& s) {
    size_t sent = 0;
    while (sent < s.size()) {
      ssize_t n = ::write(fd_, s.data() + sent, s.size() - sent);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  int fd_ = -1;
};

// A 5 MiB page whose api rules read the heading.
std::string Page(size_t size) {
  std::string head =
      "<!DOCTYPE html><html><head><title>bench</title><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"1\">{\"title\":\"h1\"}</script></head><body><h1>Title 1000000</h1><div>";
  std::string tail = "</div></body></html>";
  std::string fill;
  fill.reserve(size);
  while (head.size() + fill.size() + tail.size() < size) fill += "<p>lorem ipsum dolor sit amet</p>\n";
  fill.resize(size - head.size() - tail.size(), ' ');
  return head + fill + tail;
}

void FloorWrite(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  size_t off = 0;
  while (off < bytes.size()) off += static_cast<size_t>(::write(fd, bytes.data() + off, bytes.size() - off));
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp.c_str(), path.c_str());
  int dir = ::open(base::filepath::Dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

int main(int argc, char** argv) {
  std::string keep_page;
  int iterations = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--page") == 0) keep_page = argv[i + 1];
    if (std::strcmp(argv[i], "--iterations") == 0) iterations = std::max(1, std::atoi(argv[i + 1]));
  }
  base::ScopedTempDir tmp("fw-dataroutes-bench-");
  std::string home = tmp.Sub("home");
  (void)base::MkdirAll(home + "/notes", 0700);
  std::string path = home + "/notes/page.html";
  std::string page = Page(5 * 1024 * 1024);
  (void)base::WriteFile(path, page);
  if (!keep_page.empty()) (void)base::WriteFile(keep_page, page);

  auto listener = http::ListenTCP("127.0.0.1", 0);
  int port = http::ListenerPort(**listener);
  std::string host = "notes.localhost:" + std::to_string(port);
  versions::Store store(tmp.Sub("config/versions"));
  auto reg = server::session::Manager::New(home);
  auto srv = server::Server::NewHosted(host, {}, reg, nullptr, &store);
  srv->SetInternalDir(tmp.Sub("config"));
  (void)*reg->Register(path, server::session::ViaOpened);
  http::ServerOptions opts;
  opts.handler = srv->Handler();
  http::Server hs(opts);
  hs.Serve(*listener);
  Client client(port);

  // Reads of one value (the page is unchanged while they run).
  std::vector<double> reads;
  for (int i = 0; i < iterations; ++i) {
    auto t0 = Clock::now();
    auto [status, body] = client.Do("GET", host, "/_/api/notes/page.html?data={t:h1}", "", "");
    reads.push_back(Ms(Clock::now() - t0));
    if (status != 200 || body != "{\"t\":\"Title 1000000\"}") {
      std::fprintf(stderr, "read answered %d: %s\n", status, body.c_str());
      return 1;
    }
  }
  double read_mean = 0;
  for (double r : reads) read_mean += r;
  read_mean /= static_cast<double>(reads.size());

  // One-field writes.
  std::string etag = specwire::Etag(page);
  std::string floor_path = tmp.Sub("floor.html");
  std::vector<double> writes, floors;
  const int rounds = 40;
  for (int i = 1; i <= rounds; ++i) {
    std::string title = "Title " + std::to_string(1000000 + i);
    auto t0 = Clock::now();
    auto [status, body] = client.Do("POST", host, "/_/api/notes/page.html",
                                    "Content-Type: application/json\r\nIf-Match: " + etag + "\r\n",
                                    "{\"title\":\"" + title + "\"}");
    auto t1 = Clock::now();
    if (status != 200) {
      std::fprintf(stderr, "write %d answered %d: %s\n", i, status, body.c_str());
      return 1;
    }
    std::string next = *base::ReadFile(path);
    etag = specwire::Etag(next);
    writes.push_back(Ms(t1 - t0));
    auto f0 = Clock::now();
    FloorWrite(floor_path, next);
    floors.push_back(Ms(Clock::now() - f0));
  }
  hs.Shutdown(Clock::now() + std::chrono::seconds(5));
  (void)srv->Shutdown(base::Background());
  double w50 = Percentile(writes, 0.50), w99 = Percentile(writes, 0.99);
  double f50 = Percentile(floors, 0.50), f99 = Percentile(floors, 0.99);
  std::fprintf(stderr,
               "5 MiB one-field writes: p50 %8.2f ms  p99 %8.2f ms | fsync+rename floor: p50 %7.2f ms  p99 %7.2f ms "
               "| ratio p50 %.2fx  p99 %.2fx (goal <= 3x)\n",
               w50, w99, f50, f99, w50 / f50, w99 / f99);
  std::printf("ours_ms=%.3f reads=%d\n", read_mean, iterations);
  return 0;
}
