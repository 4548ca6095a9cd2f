// The save driver of the agent-lane benchmark.
//
//   bench_lane save PORT TOKEN DOCUMENT FLOOR_DIR KIB SAVES
//     SAVES saves of a page of about KIB KiB through the agent lane of the
//     core on PORT (the document's path as its id, the entity tag of the
//     last answer in If-Match, a new operation id and new text each time),
//     taking turns save by save with the floor: the same bytes written to a
//     temporary file in FLOOR_DIR, synced and renamed over a file there,
//     the folder synced. Prints p50 and p99 of both and their ratio. Any
//     save that fails fails the run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/base/encoding.h"
#include "lib/http/plain_client.h"
#include "lib/json/reader.h"

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

std::string Page(size_t kib, int variant) {
  std::string p = fmt::format("<!doctype html>\n<html lang=\"en\"><head><title>v{}</title></head><body>\n", variant);
  const std::string line = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>\n";
  while (p.size() + line.size() + 16 < kib * 1024) p += line;
  p += "</body></html>\n";
  return p;
}

bool WriteSynced(const std::string& dir, const std::string& bytes) {
  const std::string tmp = dir + "/.floor.html.tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    off += static_cast<size_t>(n);
  }
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  ok = ok && ::rename(tmp.c_str(), (dir + "/floor.html").c_str()) == 0;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  ok = ok && ::fsync(dfd) == 0;
  ::close(dfd);
  return ok;
}

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

int Save(int port, const std::string& token, const std::string& doc, const std::string& floor_dir, size_t kib,
         int saves) {
  http::PlainClient client;
  const std::string target = "/_/agent/v1/documents/p_" + base::Base64RawURLEncode(doc);
  auto request = [&](std::string method, std::string body, std::string if_match) {
    http::PlainRequest r;
    r.method = std::move(method);
    r.port = port;
    r.target = target;
    r.header.Set("Authorization", "Bearer " + token);
    if (!if_match.empty()) r.header.Set("If-Match", if_match);
    r.body = body;
    r.timeout = std::chrono::seconds(60);
    return client.Fetch(r, 64 << 20);
  };
  auto read = request("GET", "", "");
  if (!read || read->status != 200) {
    std::fprintf(stderr, "bench lane: the first read failed (%d)\n", read ? read->status : 0);
    return 1;
  }
  std::string etag = read->header.Get("ETag");
  std::vector<double> lane, floor;
  for (int i = 0; i < saves; ++i) {
    const std::string page = Page(kib, i + 1);
    const std::string body = fmt::format(R"({{"html":{},"operationId":"bench-{}-{}"}})", Quoted(page), ::getpid(), i);
    auto t0 = Clock::now();
    auto saved = request("PUT", body, etag);
    auto t1 = Clock::now();
    if (!saved || saved->status != 200) {
      std::fprintf(stderr, "bench lane: save %d failed (%d): %s\n", i, saved ? saved->status : 0,
                   saved ? saved->body.c_str() : saved.error().message().c_str());
      return 1;
    }
    etag = saved->header.Get("ETag");
    lane.push_back(Millis(t1 - t0));
    auto f0 = Clock::now();
    if (!WriteSynced(floor_dir, page)) {
      std::fprintf(stderr, "bench lane: the floor's write failed\n");
      return 1;
    }
    floor.push_back(Millis(Clock::now() - f0));
  }
  double lp50 = Percentile(lane, 0.5), lp99 = Percentile(lane, 0.99);
  double fp50 = Percentile(floor, 0.5), fp99 = Percentile(floor, 0.99);
  fmt::print("{:>6} KiB save x{}: lane p50 {:.2f} ms p99 {:.2f} ms   fsync+rename p50 {:.2f} ms p99 {:.2f} ms   "
             "ratio p50 {:.2f}x p99 {:.2f}x (goal 3x)\n",
             kib, saves, lp50, lp99, fp50, fp99, fp50 > 0 ? lp50 / fp50 : 0, fp99 > 0 ? lp99 / fp99 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 7 && a[0] == "save") {
    return Save(std::atoi(a[1].c_str()), a[2], a[3], a[4], std::strtoul(a[5].c_str(), nullptr, 10),
                std::atoi(a[6].c_str()));
  }
  std::fprintf(stderr, "usage: bench_lane save PORT TOKEN DOCUMENT FLOOR_DIR KIB SAVES\n");
  return 2;
}
