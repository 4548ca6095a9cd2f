// Saves measured from outside the program: the built fernwick is started
// with a fresh configuration, on a page opened alone or on a served folder
// holding it (its history prefilled when asked); the page is fetched once
// for its save token and entity tag as a browser tab gets them, and then it
// is saved again and again over one keep-alive loopback connection, each
// save changing a few places scattered over the page and sent under the
// <html> start tag the page was served with (its save token and entity tag
// on it, as the page's script sends it), its If-Match the entity tag of the
// previous answer. Each save is followed by the floor:
// the same bytes written to a file beside the page with fsync, rename and a
// folder fsync; the file is in a folder of its own next to the page's (the
// same parent, so that the file system places the files of both alike: on
// ext4 a new file is made in its parent's group, where files removed of late
// slow the making down), not in the page's, which the program watches. The
// next save is sent right after the floor, so the
// history's work of the previous save has only that long to finish, as with
// a page that saves often.
//
// Beside the ratios each round prints the program's processor time per
// save (from /proc, from the first save until the work queued after the
// last one has run), the context switches of its threads per save over the
// same span (work handed from thread to thread shows there), and the share
// of each pass over the page that the program timed (FERNWICK_PASS_TIMES),
// so a pass added to the road shows.
#include "bench/common/load.h"
#include "bench/save/http_save.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/common/loopback_bench.h"
#include "bench/save/prefill.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/http/listener.h"
#include "lib/json/reader.h"

namespace fernwick::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A page whose edits rewrite ten-digit values in place, so it keeps its
// size: paragraphs of markup, or an app's JSON store in one script followed
// by its inline code.
struct Page {
  std::string bytes;
  std::vector<size_t> values;  // offsets of the values
  int edits = 8;               // values rewritten by each save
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

// A single-file app as such apps are laid out: a JSON store of about
// size - 120 KB (rows of rich text) in a <script type="application/json">,
// then about 120 KB of inline code in three scripts; each save changes one
// stored value.
Page MakeStorePage(size_t size) {
  Page p;
  p.edits = 1;
  std::string code;
  for (int f = 0; code.size() < 40 * 1024; ++f)
    code += fmt::format("function step{0}(rows, at) {{\n  for (let i = 0; i < rows.length && i < at; ++i) {{\n"
                        "    if (rows[i].v < \"{0}\" && rows[i].t.length > 3) rows[i].seen = (rows[i].seen || 0) + 1;\n"
                        "  }}\n  return at > 0 ? \"<b>\" + rows.length + \"</b>\" : \"\";\n}}\n",
                        f);
  std::string tail = "</script>\n";
  for (int s = 0; s < 3; ++s) tail += "<script>\n" + code + "</script>\n";
  tail += "</head><body><div id=\"app\"></div></body></html>\n";
  p.bytes = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>store</title>\n"
            "<script type=\"application/json\" id=\"store\">{\"rows\":[";
  for (int row = 0;; ++row) {
    std::string item = fmt::format("{}{{\"id\":{},\"v\":\"", row ? "," : "", row);
    const std::string rest = "\",\"t\":\"<p><b>lorem ipsum</b> dolor sit amet, <i>consectetur</i> adipiscing elit</p>\"}";
    if (p.bytes.size() + item.size() + 10 + rest.size() + 2 + tail.size() > size) break;
    p.bytes += item;
    p.values.push_back(p.bytes.size());
    p.bytes += "0000000000" + rest;
  }
  p.bytes += "]}";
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

// Rewrites the page's values at places spread over it.
void Edit(Page& p, Lcg& rng, int save) {
  for (int k = 0; k < p.edits; ++k) {
    const size_t at = p.values[rng.Next() % p.values.size()];
    const std::string v = fmt::format("{:010d}", save * 8 + k);
    p.bytes.replace(at, v.size(), v);
  }
}

// The page's <html> start tag, "" when it has none.
std::string StartTag(const std::string& page) {
  const size_t tag = page.find("<html");
  const size_t close = tag == std::string::npos ? tag : page.find('>', tag);
  return close == std::string::npos ? "" : page.substr(tag, close + 1 - tag);
}

// Where the value of attr lies in the <html> start tag tag: its offset
// and length, or npos.
std::pair<size_t, size_t> AttrValue(const std::string& tag, const std::string& attr) {
  const std::string key = " " + attr + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string::npos) return {std::string::npos, 0};
  const size_t start = at + key.size();
  return {start, tag.find('"', start) - start};
}

// The value of attr in the <html> start tag tag.
std::string HtmlAttr(const std::string& tag, const std::string& attr) {
  const auto [at, size] = AttrValue(tag, attr);
  return at == std::string::npos ? "" : tag.substr(at, size);
}

// The page as a tab sends it: under served_tag, the <html> start tag it was
// served with (the program's attributes on it kept by the page's script),
// whose entity tag the script moves on to each save's answer.
std::string AsTabSends(const std::string& page, const std::string& served_tag, const std::string& etag) {
  const size_t own = page.find("<html>");
  if (served_tag.empty() || own == std::string::npos) return page;
  std::string start = served_tag;
  if (const auto [at, size] = AttrValue(start, "documentetag"); at != std::string::npos) start.replace(at, size, etag);
  std::string out;
  out.reserve(page.size() + start.size());
  out.append(page, 0, own).append(start).append(page, own + 6, std::string::npos);
  return out;
}

// What a row saves: its page, on which road, into how many versions.
struct Row {
  std::string name;
  size_t size;
  bool store = false;   // the app page (a JSON store and inline code)
  bool folder = false;  // through a served folder, not the page opened alone
  int prefill = 0;
  int saves = 200;
};

// A pass the program timed: its processor time and calls over all saves.
struct Pass {
  std::string name;
  int64_t calls = 0;
  double ms = 0;
};

struct RoundResult {
  std::vector<double> saves, floors;
  size_t versions = 0;
  double cpu_ms = 0;     // the program's, from the first save until it settled
  double system_ms = 0;  // of which in the kernel
  int64_t switches = 0;  // the program's threads' context switches over the same span
  int64_t waits = 0;     // of which they gave up the processor to wait
  std::vector<Pass> passes;  // each pass, over all saves
  bool ok = false;
};

// The processor time the process pid has used, in milliseconds: user and
// system time from /proc/PID/stat (negative when it cannot be read).
struct CpuMs {
  double user = 0, system = 0;
  double total() const { return user + system; }
  bool operator==(const CpuMs&) const = default;
};

CpuMs ProcessCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return CpuMs{-1, 0};
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  double utime = 0, stime = 0;
  // Fields 3..13, then utime (14) and stime (15).
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stod(f);
    if (i == 15) stime = std::stod(f);
  }
  const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return CpuMs{utime * tick_ms, stime * tick_ms};
}

// The context switches of the process pid's threads so far, summed over
// /proc/PID/task/*/status: all of them and the voluntary ones (a thread that
// waits for another's work). A thread that ended in between is not counted.
struct Switches {
  int64_t all = 0, voluntary = 0;
};

Switches ProcessSwitches(pid_t pid) {
  Switches out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);) {
      const bool voluntary = line.starts_with("voluntary_ctxt_switches:");
      if (!voluntary && !line.starts_with("nonvoluntary_ctxt_switches:")) continue;
      const int64_t n = std::atoll(line.c_str() + line.find(':') + 1);
      out.all += n;
      if (voluntary) out.voluntary += n;
    }
  }
  return out;
}

// Waits until the process's processor time stops growing (its queued work
// after the last answer has run): two readings 200 ms apart alike, at most
// for 20 s. Answers the last reading.
CpuMs SettledCpuMs(pid_t pid) {
  CpuMs last = ProcessCpuMs(pid);
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const CpuMs now = ProcessCpuMs(pid);
    if (now == last) break;
    last = now;
  }
  return last;
}

// The passes the program timed ("name calls ns" lines), the costliest first.
std::vector<Pass> ReadPasses(const std::string& path) {
  std::vector<Pass> out;
  std::ifstream in(path);
  std::string name;
  int64_t calls = 0, ns = 0;
  while (in >> name >> calls >> ns) out.push_back(Pass{name, calls, static_cast<double>(ns) / 1e6});
  std::sort(out.begin(), out.end(), [](const Pass& a, const Pass& b) { return a.ms > b.ms; });
  return out;
}

// Runs the program's command line (a sub-command sent to the running
// program), answering whether it ended well.
bool RunCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  base::ProcessOptions o;
  o.argv = argv;
  o.env = env;
  o.out = o.err = base::Stdio::kNull;
  auto proc = base::Process::Start(o);
  if (!proc) return false;
  auto status = proc->Wait();
  return status && status->ok();
}

// Marks folder for ext4 as a top folder (FS_TOPDIR_FL): the folders made in
// it are spread over the disk's groups as those of a home are. Each round
// removes its folder at its end; without the mark the next round's would be
// made in the same group as the files just removed, and on ext4 without a
// journal each new file is made only after a walk past the inodes freed in
// the minutes before: a cost of the bench's own clean-up, not of a save. A
// file system without the flag keeps its own placement.
void SpreadFoldersIn(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags |= FS_TOPDIR_FL;
    (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  ::close(fd);
}

// A round's folder inside the run's, removed with all it holds at the end.
struct RoundFolder {
  std::string path;
  explicit RoundFolder(const std::string& parent) {
    static int rounds = 0;
    path = fmt::format("{}/round-{}", parent, ++rounds);
    fs::create_directories(path);
  }
  ~RoundFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// One round: a fresh program on a fresh page whose history holds the row's
// prefill versions, then the row's saves; in a folder of its own inside
// parent.
RoundResult OneRound(const Row& row, const std::string& parent) {
  RoundResult out;
  const RoundFolder tmp(parent);
  const std::string root = tmp.path;
  const std::string home = root + "/home", cfg = root + "/cfg", bin = root + "/bin";
  const std::string folder = home + "/notes", floor_folder = home + "/floor";
  for (const std::string& d : {folder, floor_folder, cfg + "/fernwick", bin}) fs::create_directories(d);
  // The program opens the page in "the browser": a script that notes the address.
  const std::string opened = root + "/opened";
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  int port = 0;
  if (auto l = http::ListenTCP("127.0.0.1", 0); l) port = http::ListenerPort(**l);
  std::ofstream(cfg + "/fernwick/config.json") << fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port);
  const std::string path = folder + "/page.html";
  Page page = row.store ? MakeStorePage(row.size) : MakePage(row.size);
  (void)base::WriteFile(path, page.bytes);
  if (!PrefillHistory(cfg + "/fernwick/versions", path, row.prefill)) {
    std::fprintf(stderr, "prefill failed\n");
    return out;
  }

  const std::string passes_file = root + "/passes";
  const std::map<std::string, std::string> env{{"HOME", home},
                                               {"FERNWICK_CONFIG_BASE", cfg},
                                               {"XDG_DATA_HOME", home + "/.local/share"},
                                               {"PATH", bin + ":/usr/bin:/bin"},
                                               {"FERNWICK_PASS_TIMES", passes_file}};
  base::ProcessOptions o;
  o.argv = {FERNWICK_BIN, "--no-tray"};
  if (!row.folder) o.argv.push_back(path);
  o.env = env;
  o.out = o.err = base::Stdio::kNull;
  auto proc = base::Process::Start(o);
  if (!proc) {
    std::fprintf(stderr, "cannot start %s: %s\n", FERNWICK_BIN, proc.error().message().c_str());
    return out;
  }
  auto stop = [&] {
    (void)proc->Signal(SIGTERM);
    (void)proc->Wait();
  };
  // The page's address: the one the program opened, or the served folder's.
  std::string host, target;
  if (row.folder) {
    bool served = false;
    for (int i = 0; i < 1500 && !served; ++i) {
      served = RunCommand({FERNWICK_BIN, "serve", folder, "--name", "notes"}, env);
      if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!served) {
      std::fprintf(stderr, "the program did not serve %s\n", folder.c_str());
      stop();
      return out;
    }
    host = fmt::format("notes.fernwick.localhost:{}", port);
    target = "/page.html";
  } else {
    std::string url;
    for (int i = 0; i < 3000 && url.empty(); ++i) {
      std::ifstream in(opened);
      std::getline(in, url);
      if (url.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (url.empty()) {
      std::fprintf(stderr, "the program opened nothing\n");
      stop();
      return out;
    }
    const std::string rest = url.substr(std::string("http://").size());
    host = rest.substr(0, rest.find('/'));
    target = rest.substr(rest.find('/'));
  }
  // The page as a tab loads it, on a connection of its own that the answer
  // closes (it may come without a length).
  std::string served;
  {
    LoopbackClient tab(port);
    tab.Send("GET " + target + " HTTP/1.1\r\nHost: " + host +
             "\r\nSec-Fetch-Dest: document\r\nConnection: close\r\n\r\n");
    char buf[65536];
    for (ssize_t got; (got = ::read(tab.fd(), buf, sizeof buf)) > 0;) served.append(buf, static_cast<size_t>(got));
  }
  const std::string served_tag = StartTag(served);
  const std::string token = HtmlAttr(served_tag, "savetoken");
  std::string etag = HtmlAttr(served_tag, "documentetag");
  LoopbackClient client(port);
  if (!served.starts_with("HTTP/1.1 200") || token.empty()) {
    std::fprintf(stderr, "the page answered without a token: %s\n", served.substr(0, 200).c_str());
    stop();
    return out;
  }

  Lcg rng;
  const std::string floor_path = floor_folder + "/floor.html";
  const CpuMs cpu_before = SettledCpuMs(proc->pid());
  const Switches switches_before = ProcessSwitches(proc->pid());
  for (int i = 1; i <= row.saves; ++i) {
    Edit(page, rng, i);
    const std::string sent = AsTabSends(page.bytes, served_tag, etag);
    auto t0 = Clock::now();
    auto [code, body] = client.PostSave(host, "/_/save/" + token, etag, sent);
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
  const CpuMs cpu_after = SettledCpuMs(proc->pid());
  const Switches switches_after = ProcessSwitches(proc->pid());
  out.switches = switches_after.all - switches_before.all;
  out.waits = switches_after.voluntary - switches_before.voluntary;
  out.cpu_ms = cpu_after.total() - cpu_before.total();
  out.system_ms = cpu_after.system - cpu_before.system;
  stop();
  out.passes = ReadPasses(passes_file);
  // Every save kept the bytes it replaced: the history holds them all.
  if (!row.folder) {
    versions::Store after(cfg + "/fernwick/versions");
    if (auto listed = after.List(versions::Key(path, ""), path); listed) out.versions = listed->size();
  }
  out.ok = true;
  return out;
}

std::string Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return fmt::format("{:.2f}x (spread {:.2f}x..{:.2f}x)", v[v.size() / 2], v.front(), v.back());
}

}  // namespace

int RunHTTPSaves(int rounds, int size_mib, int prefill, int saves, const std::string& only) {
  std::vector<Row> rows = {
      {"100 KiB markup, file", 100u << 10},
      {"100 KiB markup, folder", 100u << 10, false, true},
      {"2 MiB markup, file", 2u << 20},
      {"2 MiB markup, folder", 2u << 20, false, true},
      // As many saves as the row above, so that the two differ only in the
      // history (the first save's work, its keyframe among it, is shared
      // out over the same number of saves).
      {"2 MiB markup, file, 6000 versions", 2u << 20, false, false, 6000, 200},
      // A served folder takes a save of at most 20 MiB as sent, the served
      // attributes on <html> with it: its page is that much smaller.
      {"20 MiB markup, file", 20u << 20, false, false, 0, 40},
      {"20 MiB markup, folder", (20u << 20) - 1024, false, true, 0, 40},
      {"2.5 MB app store, file", 2500000, true},
      {"2.5 MB app store, folder", 2500000, true, true},
  };
  if (size_mib > 0)
    rows = {{fmt::format("{} MiB markup, file", size_mib), static_cast<size_t>(size_mib) << 20, false, false, prefill,
             saves > 0 ? saves : 60}};
  if (!only.empty()) std::erase_if(rows, [&](const Row& r) { return r.name.find(only) == std::string::npos; });
  const base::ScopedTempDir rounds_folder("fw-save-http-");
  SpreadFoldersIn(rounds_folder.path());
  int missed = 0;
  for (const Row& row : rows) {
    std::vector<double> p50s, p99s, cpus;
    for (int r = 1; r <= rounds; ++r) {
      const std::string load = fernwick::bench::LoadAverages();
      RoundResult res = OneRound(row, rounds_folder.path());
      if (!res.ok) return 1;
      const double s50 = Percentile(res.saves, 0.5), s99 = Percentile(res.saves, 0.99);
      const double f50 = Percentile(res.floors, 0.5), f99 = Percentile(res.floors, 0.99);
      const double per_save = res.cpu_ms / row.saves;
      p50s.push_back(s50 / f50);
      p99s.push_back(s99 / f99);
      cpus.push_back(per_save);
      const bool met = s50 / f50 <= 1.5 && s99 / f99 <= 3;
      if (!met) ++missed;
      std::printf("http %s, %d saves, round %d (load %s): save p50 %7.2f ms p99 %7.2f ms | "
                  "floor p50 %6.2f ms p99 %6.2f ms | ratio p50 %.2fx p99 %.2fx (goal p50 <= 1.5x, p99 <= 3x: %s) | "
                  "core CPU %.2f ms per save (%.2f ms in the kernel, %.1f context switches, %.1f of them waits)",
                  row.name.c_str(), row.saves, r, load.c_str(), s50, s99, f50, f99, s50 / f50, s99 / f99,
                  met ? "met" : "MISSED", per_save, res.system_ms / row.saves,
                  static_cast<double>(res.switches) / row.saves, static_cast<double>(res.waits) / row.saves);
      if (!row.folder) std::printf(" | %zu versions", res.versions);
      std::printf("\n");
      // Where the processor time went: each timed pass per save, its share
      // of the program's time (the page's one load included) and how many
      // times a save ran it (a pass run twice shows as x2).
      double timed = 0;
      std::string shares;
      for (const Pass& p : res.passes) {
        timed += p.ms;
        if (p.ms / res.cpu_ms < 0.005) continue;
        shares += fmt::format("  {} {:.2f} ms ({:.0f}%, x{:.2g})", p.name, p.ms / row.saves, 100 * p.ms / res.cpu_ms,
                              static_cast<double>(p.calls) / row.saves);
      }
      std::printf("    passes per save:%s  | untimed %.2f ms (%.0f%%)\n", shares.c_str(),
                  (res.cpu_ms - timed) / row.saves, 100 * (res.cpu_ms - timed) / res.cpu_ms);
      std::fflush(stdout);
    }
    std::sort(cpus.begin(), cpus.end());
    std::printf("http %s: ratio p50 median %s, p99 median %s, core CPU per save median %.2f ms (%.2f..%.2f) over %d rounds\n",
                row.name.c_str(), Median(p50s).c_str(), Median(p99s).c_str(), cpus[cpus.size() / 2], cpus.front(),
                cpus.back(), rounds);
  }
  return missed == 0 ? 0 : 2;
}

}  // namespace fernwick::bench
