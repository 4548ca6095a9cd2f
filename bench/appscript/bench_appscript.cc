// Outside scripts' local copies against their peers, in one run:
//   - GET /_/appscript/<key>.js of a 300 KiB copy against nginx sending the
//     same bytes from a file (the ratio is of rates, nginx's time over ours;
//     goal 0.8 or more);
//   - projection plus restore of a 5 MiB page with ten outside scripts (at
//     its top, middle and end) against one html::Tokenizer pass over it
//     (ours over the peer's time; goal 1.5 or less);
//   - the same of a 5 MiB page without scripts against one case-insensitive
//     byte search for "<script" (strcasestr; goal 1.2 or less).
// Rounds interleave the two sides; each prints p50 and p99 of both with
// /proc/loadavg, then the median and spread of the ratios. nginx missing:
// it fails.
//   bench_appscript [rounds]    (FW_BENCH_ROUNDS, default 7)
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "core/carried/app_scripts/projection.h"
#include "core/carried/app_scripts/script_cache.h"
#include "core/carried/app_scripts/script_route.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/random_bytes.h"
#include "lib/html/tokenizer.h"
#include "lib/http/client.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

using namespace fernwick;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kCopySize = 300 << 10;
constexpr size_t kPageSize = 5 << 20;

std::string Load() {
  auto l = base::ReadFile("/proc/loadavg");
  std::string s = l ? *l : "?";
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Pct {
  double p50, p99;
};
Pct Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

[[noreturn]] void Die(const std::string& why) {
  fmt::print(stderr, "bench appscript: {}\n", why);
  std::exit(1);
}

std::string Which(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    if (base::Exists(std::string(dir) + name)) return std::string(dir) + name;
  }
  Die(name + " is missing: install it (scripts/setup --bench)");
}

int FreePort() {
  auto l = http::ListenTCP("127.0.0.1", 0);
  if (!l) Die("no port");
  int p = http::ListenerPort(**l);
  (*l)->Close();
  return p;
}

std::vector<double> Gets(const http::Client& c, const std::string& url, int n, size_t want) {
  std::vector<double> ms;
  for (int i = 0; i < n; i++) {
    http::ClientRequest req;
    req.url = url;
    req.header.Set("Sec-Fetch-Site", "same-origin");
    auto t0 = Clock::now();
    auto res = c.Do(req);
    if (!res) Die("request failed: " + res.error().message());
    auto body = (*res)->ReadBody();
    if (!body || body->size() != want) Die("short answer from " + url);
    ms.push_back(Ms(t0));
  }
  return ms;
}

std::vector<double> Times(const std::function<void()>& f, int n) {
  std::vector<double> ms;
  for (int i = 0; i < n; i++) {
    auto t0 = Clock::now();
    f();
    ms.push_back(Ms(t0));
  }
  return ms;
}

void Report(const std::string& name, const std::vector<double>& r50, const std::vector<double>& r99,
            std::string_view goal) {
  std::vector<double> a = r50, b = r99;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  fmt::print("{:34} ratio p50 median {:.2f} [{:.2f}..{:.2f}], p99 median {:.2f} ({})\n", name, a[a.size() / 2],
             a.front(), a.back(), b[b.size() / 2], goal);
}

// Two sides timed in interleaved rounds; ratio(ours, peer) of each round.
void Compare(const std::string& name, int rounds, const std::function<std::vector<double>()>& ours,
             const std::function<std::vector<double>()>& peer, const std::string& peer_name,
             const std::function<double(double, double)>& ratio, std::string_view goal) {
  (void)ours();  // warm
  (void)peer();
  std::vector<double> r50, r99;
  for (int r = 0; r < rounds; r++) {
    Pct a, b;
    if (r % 2 == 0) {
      a = Of(ours());
      b = Of(peer());
    } else {
      b = Of(peer());
      a = Of(ours());
    }
    r50.push_back(ratio(a.p50, b.p50));
    r99.push_back(ratio(a.p99, b.p99));
    fmt::print("{:34} round {}: ours p50 {:.3f} ms p99 {:.3f} ms, {} p50 {:.3f} ms p99 {:.3f} ms, ratio {:.2f} (load {})\n",
               name, r + 1, a.p50, a.p99, peer_name, b.p50, b.p99, r50.back(), Load());
  }
  Report(name, r50, r99, goal);
}

// A page of about kPageSize bytes of ordinary markup, with the scripts put
// at its top, middle and end.
std::string Page(const std::vector<std::string>& top, const std::vector<std::string>& middle,
                 const std::vector<std::string>& end) {
  std::string page = "<!DOCTYPE html>\n<html><head><title>bench</title>\n";
  for (const std::string& s : top) page += "<script src=\"" + s + "\" defer></script>\n";
  page += "</head><body>\n";
  const std::string row = "<div class=\"row\" data-id=\"17\"><p>Some <b>text</b> &amp; a <a href=\"/x?a=1&amp;b=2\">link</a>.</p></div>\n";
  bool mid = false;
  while (page.size() < kPageSize) {
    page += row;
    if (!mid && page.size() > kPageSize / 2) {
      for (const std::string& s : middle) page += "<script src=\"" + s + "\"></script>\n";
      mid = true;
    }
  }
  for (const std::string& s : end) page += "<script src=\"" + s + "\" async></script>\n";
  page += "</body></html>\n";
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1])
                        : (std::getenv("FW_BENCH_ROUNDS") ? std::atoi(std::getenv("FW_BENCH_ROUNDS")) : 7);
  const std::string nginx = Which("nginx");
  auto tmp = base::MakeTempDir("fw-bench-appscript-");
  if (!tmp) Die("no temporary folder");
  const std::string dir = *tmp;
  const std::string www = dir + "/www";
  (void)base::MkdirAll(www, 0755);
  (void)base::Chmod(dir, 0755);
  const std::string cfg = dir + "/cfg";
  const std::string address = "https://cdn.example/lib@1.0.0/lib.min.js";
  const std::string key = pageapps::ScriptCacheKey(address);
  std::string bytes = base::RandomBytes(kCopySize);
  if (!pageapps::WriteCachedScriptOnce(cfg, key, address, bytes)) Die("cannot write the copy");
  if (!base::WriteFile(www + "/lib.min.js", bytes, 0644)) Die("cannot write nginx's file");

  // Ours: the copy route.
  auto lis = http::ListenTCP("127.0.0.1", 0);
  if (!lis) Die("listen failed");
  const int ours_port = http::ListenerPort(**lis);
  http::ServerOptions so;
  so.handler = [&cfg](http::ResponseWriter& w, http::Request& r) { pageapps::ServeCachedScript(w, r, cfg); };
  http::Server server(so);
  server.Serve(*lis);

  // nginx on the same bytes.
  const int nginx_port = FreePort();
  std::string conf = fmt::format(
      "{}worker_processes 1;\npid {}/nginx.pid;\nerror_log {}/error.log;\nevents {{ worker_connections 1024; }}\n"
      "http {{ access_log off; sendfile on; client_body_temp_path {}/b; proxy_temp_path {}/p; fastcgi_temp_path "
      "{}/f; uwsgi_temp_path {}/u; scgi_temp_path {}/s; default_type text/javascript;\n"
      "server {{ listen 127.0.0.1:{}; location / {{ root {}; add_header Cache-Control no-store; }} }} }}\n",
      getuid() == 0 ? "user root;\n" : "", dir, dir, dir, dir, dir, dir, dir, nginx_port, www);
  (void)base::WriteFile(dir + "/nginx.conf", conf);
  base::ProcessOptions no;
  no.argv = {nginx, "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"};
  auto started = base::Process::Start(no);
  if (!started) Die("nginx did not start: " + started.error().message());
  (void)started->Wait();
  for (int i = 0; i < 100 && !base::Exists(dir + "/nginx.pid"); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!base::Exists(dir + "/nginx.pid")) Die("nginx did not start");

  http::Client client;
  const std::string ours = fmt::format("http://127.0.0.1:{}/_/appscript/{}.js", ours_port, key);
  const std::string theirs = fmt::format("http://127.0.0.1:{}/lib.min.js", nginx_port);
  // The first answer reads and checks the copy (cold); its files settle
  // and later ones come from memory.
  {
    auto t0 = Clock::now();
    (void)Gets(client, ours, 1, kCopySize);
    fmt::print("copy 300 KiB first answer (cold): {:.3f} ms (load {})\n", Ms(t0), Load());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Compare("copy 300 KiB", rounds, [&] { return Gets(client, ours, 200, kCopySize); },
          [&] { return Gets(client, theirs, 200, kCopySize); }, "nginx", [](double a, double b) { return b / a; },
          "rate against nginx, goal 0.8 or more");

  // Pages: ten outside scripts at the top, middle and end.
  std::vector<std::string> top, middle, end;
  for (int i = 0; i < 4; i++) top.push_back(fmt::format("https://cdn{}.example/top@1.0.{}/top.js", i, i));
  for (int i = 0; i < 3; i++) middle.push_back(fmt::format("https://cdn.example/mid{}.js", i));
  for (int i = 0; i < 3; i++) end.push_back(fmt::format("https://cdn.example/end{}.js?v={}", i, i));
  const std::string with_scripts = Page(top, middle, end);
  const std::string without = Page({}, {}, {});
  // The pages go through projection and restore as a save road hands them
  // on: moved, never copied (a round gives the page back as it was).
  std::string with_buf = with_scripts, without_buf = without;
  pageapps::ScriptResolver resolver = [](std::string_view a) -> std::optional<std::string> {
    return pageapps::LocalScriptAddress(pageapps::ScriptCacheKey(a));
  };
  size_t sink = 0;
  auto project_restore = [&](std::string& page) {
    std::string projected = pageapps::ProjectOutsideScripts(std::move(page), resolver);
    page = pageapps::RestoreOutsideScripts(std::move(projected), cfg);
    sink += page.size();
  };
  {
    std::string projected = pageapps::ProjectOutsideScripts(with_scripts, resolver);
    if (projected == with_scripts) Die("nothing was projected");
    if (pageapps::RestoreOutsideScripts(projected, cfg) != with_scripts) Die("restore did not give the page back");
  }
  auto tokenizer_pass = [&](const std::string& page) {
    html::Tokenizer t(page);
    html::Token tok;
    size_t n = 0;
    while (t.Next(&tok)) n++;
    sink += n;
  };
  Compare("5 MiB page, 10 scripts", rounds, [&] { return Times([&] { project_restore(with_buf); }, 9); },
          [&] { return Times([&] { tokenizer_pass(with_scripts); }, 9); }, "tokenizer",
          [](double a, double b) { return a / b; }, "time against one tokenizer pass, goal 1.5 or less");
  Compare("5 MiB page, no scripts", rounds, [&] { return Times([&] { project_restore(without_buf); }, 41); },
          [&] { return Times([&] { sink += ::strcasestr(without.c_str(), "<script") != nullptr; }, 41); },
          "strcasestr", [](double a, double b) { return a / b; },
          "time against one case-insensitive search, goal 1.2 or less");
  if (with_buf != with_scripts || without_buf != without) Die("a page did not come back as it was");
  fmt::print("(sink {})\n", sink % 10);

  if (auto pid = base::ReadFile(dir + "/nginx.pid")) ::kill(std::atoi(pid->c_str()), SIGTERM);
  server.Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  (void)base::RemoveAll(dir);
  return 0;
}
