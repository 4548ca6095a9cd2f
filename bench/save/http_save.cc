// Saves measured from outside the program: the built fernwick is started on
// a page with a fresh configuration (its history prefilled when asked), the
// page is fetched once for its save token and entity tag as a browser tab
// gets them, and then the page is saved again and again over one keep-alive
// loopback connection, each save changing a few places scattered over the
// page, its If-Match the entity tag of the previous answer. Each save is
// followed by the floor: the same bytes written to a file beside the page
// with fsync, rename and a folder fsync. The next save is sent right after
// the floor, so the history's work of the previous save has only that long
// to finish, as with a page that saves often.
#include "bench/common/load.h"
#include "bench/save/http_save.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/loopback_bench.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/names.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/http/listener.h"
#include "lib/json/reader.h"

namespace fernwick::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A page of whole paragraphs, each holding a ten-digit value; edits rewrite
// values in place, so the page keeps its size.
struct Page {
  std::string bytes;
  std::vector<size_t> values;  // offsets of the values
};

Page MakePage(size_t size) {
  Page p;
  const std::string head = "<!DOCTYPE html><html><head><title>bench</title></head><body>\n";
  const std::string tail = "</body></html>\n";
  p.bytes = head;
  for (int row = 0;; ++row) {
    std::string para = fmt::format("<p>row {:07d}: value ", row);
    const std::string rest = " lorem ipsum dolor sit amet, consectetur adipiscing elit</p>\n";
    if (p.bytes.size() + para.size() + 10 + rest.size() + tail.size() > size) break;
    p.bytes += para;
    p.values.push_back(p.bytes.size());
    p.bytes += "0000000000" + rest;
  }
  p.bytes.append(size - tail.size() - p.bytes.size(), ' ');
  p.bytes += tail;
  return p;
}

// A fixed-seed generator, so every run makes the same edits.
struct Lcg {
  uint64_t x = 0x9e3779b97f4a7c15ull;
  uint64_t Next() {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x >> 33;
  }
};

// Rewrites eight values at places spread over the page.
void Edit(Page& p, Lcg& rng, int save) {
  for (int k = 0; k < 8; ++k) {
    const size_t at = p.values[rng.Next() % p.values.size()];
    const std::string v = fmt::format("{:010d}", save * 8 + k);
    p.bytes.replace(at, v.size(), v);
  }
}

// The value of attr in the page's <html> start tag.
std::string HtmlAttr(const std::string& page, const std::string& attr) {
  const size_t tag = page.find("<html");
  if (tag == std::string::npos) return "";
  const size_t close = page.find('>', tag);
  const std::string key = " " + attr + "=\"";
  const size_t at = page.find(key, tag);
  if (at == std::string::npos || at > close) return "";
  const size_t start = at + key.size();
  return page.substr(start, page.find('"', start) - start);
}

// Puts n small versions, all under 48 hours old (so retention keeps them),
// into the page's history before the program starts.
bool Prefill(const std::string& versions_dir, const std::string& path, int n) {
  if (n == 0) return true;
  versions::Store prep(versions_dir);
  const std::string key = versions::Key(path, "");
  auto first = prep.Backup(key, path, "<!DOCTYPE html><html><body>first</body></html>");
  auto dir = prep.ExistingFolder(key, path);
  if (!first || !dir) return false;
  const auto now = std::chrono::system_clock::now();
  for (int i = 1; i < n; ++i) {
    const auto t = now - std::chrono::hours(47) + std::chrono::milliseconds(int64_t{i} * 28000);
    const std::string name = versions::EntryName(versions::ZonedTime{t, 0}, 0);
    if (!base::WriteFile(*dir + "/" + name, "<!DOCTYPE html><html><body>v" + std::to_string(i) + "</body></html>"))
      return false;
  }
  return true;
}

struct RoundResult {
  std::vector<double> saves, floors;
  size_t versions = 0;
  bool ok = false;
};

// One round: a fresh program on a fresh page of size bytes whose history
// holds prefill versions, then n saves.
RoundResult OneRound(size_t size, int prefill, int n) {
  RoundResult out;
  base::ScopedTempDir tmp("fw-save-http-");
  char* real = realpath(tmp.path().c_str(), nullptr);
  const std::string root = real;
  std::free(real);
  const std::string home = root + "/home", cfg = root + "/cfg", bin = root + "/bin";
  for (const std::string& d : {home + "/notes", cfg + "/fernwick", bin}) fs::create_directories(d);
  // The program opens the page in "the browser": a script that notes the address.
  const std::string opened = root + "/opened";
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  int port = 0;
  if (auto l = http::ListenTCP("127.0.0.1", 0); l) port = http::ListenerPort(**l);
  std::ofstream(cfg + "/fernwick/config.json") << fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port);
  const std::string path = home + "/notes/page.html";
  Page page = MakePage(size);
  (void)base::WriteFile(path, page.bytes);
  if (!Prefill(cfg + "/fernwick/versions", path, prefill)) {
    std::fprintf(stderr, "prefill failed\n");
    return out;
  }

  base::ProcessOptions o;
  o.argv = {FERNWICK_BIN, "--no-tray", path};
  o.env = std::map<std::string, std::string>{{"HOME", home},
                                             {"FERNWICK_CONFIG_BASE", cfg},
                                             {"XDG_DATA_HOME", home + "/.local/share"},
                                             {"PATH", bin + ":/usr/bin:/bin"}};
  o.out = o.err = base::Stdio::kNull;
  auto proc = base::Process::Start(o);
  if (!proc) {
    std::fprintf(stderr, "cannot start %s: %s\n", FERNWICK_BIN, proc.error().message().c_str());
    return out;
  }
  std::string url;
  for (int i = 0; i < 3000 && url.empty(); ++i) {
    std::ifstream in(opened);
    std::getline(in, url);
    if (url.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto stop = [&] {
    (void)proc->Signal(SIGTERM);
    (void)proc->Wait();
  };
  if (url.empty()) {
    std::fprintf(stderr, "the program opened nothing\n");
    stop();
    return out;
  }
  const std::string rest = url.substr(std::string("http://").size());
  const std::string host = rest.substr(0, rest.find('/'));
  // The page as a tab loads it, on a connection of its own that the answer
  // closes (it may come without a length).
  std::string served;
  {
    LoopbackClient tab(port);
    tab.Send("GET " + rest.substr(rest.find('/')) + " HTTP/1.1\r\nHost: " + host +
             "\r\nSec-Fetch-Dest: document\r\nConnection: close\r\n\r\n");
    char buf[65536];
    for (ssize_t got; (got = ::read(tab.fd(), buf, sizeof buf)) > 0;) served.append(buf, static_cast<size_t>(got));
  }
  const std::string token = HtmlAttr(served, "savetoken");
  std::string etag = HtmlAttr(served, "documentetag");
  LoopbackClient client(port);
  if (!served.starts_with("HTTP/1.1 200") || token.empty()) {
    std::fprintf(stderr, "the page answered without a token: %s\n", served.substr(0, 200).c_str());
    stop();
    return out;
  }

  Lcg rng;
  const std::string floor_path = root + "/floor.html";
  for (int i = 1; i <= n; ++i) {
    Edit(page, rng, i);
    auto t0 = Clock::now();
    auto [code, body] = client.PostSave(host, "/_/save/" + token, etag, page.bytes);
    auto t1 = Clock::now();
    auto answer = json::Read(body);
    if (code != 200 || !answer || (*answer)["etag"].StringOr("").empty()) {
      std::fprintf(stderr, "save %d answered %d: %s\n", i, code, body.substr(0, 300).c_str());
      stop();
      return out;
    }
    etag = std::string((*answer)["etag"].StringOr(""));
    out.saves.push_back(Ms(t1 - t0));
    auto f0 = Clock::now();
    FloorWrite(floor_path, page.bytes);
    out.floors.push_back(Ms(Clock::now() - f0));
  }
  stop();
  // Every save kept the bytes it replaced: the history holds them all.
  versions::Store after(cfg + "/fernwick/versions");
  if (auto listed = after.List(versions::Key(path, ""), path); listed) out.versions = listed->size();
  out.ok = true;
  return out;
}

}  // namespace

int RunHTTPSaves(int rounds, int size_mib, int prefill, int saves) {
  struct Config {
    size_t size;
    int prefill;
    int saves;
  };
  std::vector<Config> configs = {
      {2u << 20, 0, 200},
      {2u << 20, 6000, 60},
      {5u << 20, 0, 200},
      {5u << 20, 6000, 60},
  };
  if (size_mib > 0) configs = {{static_cast<size_t>(size_mib) << 20, prefill, saves > 0 ? saves : 60}};
  int missed = 0;
  for (const Config& c : configs) {
    std::vector<double> ratios;
    for (int r = 1; r <= rounds; ++r) {
      const std::string load = fernwick::bench::LoadAverages();
      RoundResult res = OneRound(c.size, c.prefill, c.saves);
      if (!res.ok) return 1;
      const double s50 = Percentile(res.saves, 0.5), s99 = Percentile(res.saves, 0.99);
      const double f50 = Percentile(res.floors, 0.5), f99 = Percentile(res.floors, 0.99);
      ratios.push_back(s50 / f50);
      if (s50 / f50 > 3) ++missed;
      std::printf("http %d MiB, history %4d+%3d saves, round %d (load %s): save p50 %7.2f ms p99 %7.2f ms | "
                  "floor p50 %6.2f ms p99 %6.2f ms | ratio p50 %.2fx p99 %.2fx (goal p50 <= 3x: %s) | %zu versions\n",
                  static_cast<int>(c.size >> 20), c.prefill, c.saves, r, load.c_str(), s50, s99, f50, f99, s50 / f50,
                  s99 / f99, s50 / f50 <= 3 ? "met" : "MISSED", res.versions);
      std::fflush(stdout);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("http %d MiB, history %4d: ratio p50 median %.2fx, spread %.2fx..%.2fx over %d rounds\n",
                static_cast<int>(c.size >> 20), c.prefill, ratios[ratios.size() / 2], ratios.front(), ratios.back(),
                rounds);
  }
  return missed == 0 ? 0 : 2;
}

}  // namespace fernwick::bench
