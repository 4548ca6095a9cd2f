// What installed apps cost the core where it is paid most often, with 200
// installed apps (documents, desktop entries and 2 MiB activity logs on
// disk), in process:
//
// - save: a 2 MiB app document written, synced and renamed into place and
//   then told to the apps side as a page save (its code identity, the
//   lookup among 200 records, the code state and bookmarks), against the
//   write, sync and rename alone (goal: within 3x);
// - facts: the warm installed-app facts of all 200 apps (as every snapshot
//   builds them), against the stat calls they cannot avoid: each app's
//   document, desktop entry and two log files (goal: within 3x).
//
// Each round runs REPS of each, taking turns, and rounds alternate which
// goes first; prints each round's ratio of medians with the load, and the
// median and spread of the ratios.
//
//   bench_appsave [ROUNDS [REPS]]   default 7 rounds of 20
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/interleaved.h"
#include "core/apps/host/host.h"
#include "core/apps/store/ids.h"
#include "core/apps/store/open.h"
#include "core/apps/store/store.h"
#include "core/program/app_state/app.h"
#include "core/program/installed/app_facts.h"
#include "core/program/installed/document_hooks.h"
#include "core/system/config/config.h"
#include "core/history/versions/store.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "lib/http/server.h"

namespace fs = std::filesystem;
using namespace fernwick;
using bench::Interleaved;

namespace {

constexpr int kApps = 200;

void WriteSyncRename(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  for (size_t off = 0; off < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) std::abort();
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) std::abort();
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) std::abort();
}

// A page of about size bytes: a script and a body of text that differs by
// variant (the code stays the same, as when data is edited).
std::string Page(size_t size, int variant) {
  std::string p = "<html><head><title>Todo</title></head><body><script>let n = 1;</script><p>";
  while (p.size() < size) p += fmt::format("row {} of the list, variant {}. ", p.size(), variant);
  return p + "</p></body></html>\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 20;
  if (rounds < 1 || reps < 1) return fmt::print(stderr, "usage: bench_appsave [ROUNDS [REPS]], both at least 1\n"), 2;
  char tmpl[] = "/tmp/fernwick-appsave-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const std::string home = root + "/home";
  fs::create_directories(home + "/docs");
  fs::create_directories(home + "/.local/share/applications");
  setenv("HOME", home.c_str(), 1);
  setenv("FERNWICK_CONFIG_BASE", (root + "/cfg").c_str(), 1);
  hoststate::Runtime rt;
  if (auto made = config::EnsureDir(); !made) return fmt::print(stderr, "{}\n", made.error().message()), 1;
  auto loaded = config::Load([](const std::string&) { return std::string(); });
  if (!loaded) return fmt::print(stderr, "{}\n", loaded.error().message()), 1;
  rt.cfg = std::move(loaded->config);
  rt.config_dir = root + "/cfg/fernwick";
  rt.home = home;
  rt.port = 4545;
  rt.guard = [](const std::string&) { return false; };
  rt.logger = std::move(*logging::Logger::New(root + "/fernwick.log"));
  hoststate::App a;
  a.rt = &rt;
  auto stores = pageapps::Open(rt.config_dir);
  if (!stores) return fmt::print(stderr, "{}\n", stores.error().message()), 1;
  a.apps = std::make_shared<appshost::Host>(std::move(*stores));

  // 200 apps, each with its document, entry and a 2 MiB log.
  std::string log;
  for (int i = 0; log.size() < 2 * 1024 * 1024 - 200; ++i)
    log += fmt::format(R"({{"at":"2026-12-01T10:{:02}:{:02}Z","kind":"files","root":"r1","reads":{}}})"
                       "\n",
                       (i / 60) % 60, i % 60, i);
  std::vector<std::string> docs, entries;
  for (int i = 0; i < kApps; ++i) {
    pageapps::Record r;
    r.id = fmt::format("{:016x}", 0x1000 + i);
    r.name = fmt::format("App {}", i);
    r.document_path = fmt::format("{}/docs/app{}.html", home, i);
    r.launcher_path = fmt::format("{}/.local/share/applications/fernwick-pageapp-{}.desktop", home, r.id);
    r.owner = "yours";
    r.installed_at = pageapps::Stamp::UTC(std::chrono::system_clock::now());
    std::ofstream(r.document_path) << Page(4096, i);
    std::ofstream(r.launcher_path) << "[Desktop Entry]\nType=Application\nName=" << r.name
                                   << "\nX-Fernwick-InstallID=" << r.id << "\n";
    const std::string dir = pageapps::AppDir(rt.config_dir, r.id);
    fs::create_directories(dir);
    std::ofstream(dir + "/activity.jsonl") << log;
    ::chmod((dir + "/activity.jsonl").c_str(), 0600);
    docs.push_back(r.document_path);
    entries.push_back(r.launcher_path);
    if (auto st = a.apps->stores().apps->Put(r); !st) return fmt::print(stderr, "{}\n", st.error().message()), 1;
  }
  const std::string saved = docs[kApps / 2];
  const std::string peer = home + "/docs/peer.html";
  const std::string big[2] = {Page(2 * 1024 * 1024, 1), Page(2 * 1024 * 1024, 2)};

  size_t listed = installed::InstalledAppFacts(a).size();  // warms the log cache
  if (listed != kApps) return fmt::print(stderr, "the facts list {} apps, not {}\n", listed, kApps), 1;

  std::vector<double> save_ratios, facts_ratios;
  int turn = 0;
  auto save = [&] {
    WriteSyncRename(saved, big[turn % 2]);
    installed::NotePageAppSaved(a, saved, big[turn++ % 2]);
  };
  auto plain = [&] { WriteSyncRename(peer, big[turn++ % 2]); };
  auto facts = [&] { listed += installed::InstalledAppFacts(a).size(); };
  auto stats = [&] {
    struct stat st;
    for (int i = 0; i < kApps; ++i) {
      listed += ::stat(docs[i].c_str(), &st) == 0;
      listed += ::stat(entries[i].c_str(), &st) == 0;
      const std::string dir = pageapps::AppDir(rt.config_dir, fmt::format("{:016x}", 0x1000 + i));
      listed += ::stat((dir + "/activity.jsonl").c_str(), &st) == 0;
      listed += ::stat((dir + "/activity.1.jsonl").c_str(), &st) == 0;
    }
  };
  for (int round = 0; round < rounds; ++round) {
    const bool ours_first = round % 2 == 0;
    auto [s1, s2] = ours_first ? Interleaved(save, plain, reps) : Interleaved(plain, save, reps);
    const bench::Stats ours_save = ours_first ? s1 : s2, peer_save = ours_first ? s2 : s1;
    auto [f1, f2] = ours_first ? Interleaved(facts, stats, reps) : Interleaved(stats, facts, reps);
    const bench::Stats ours_facts = ours_first ? f1 : f2, peer_facts = ours_first ? f2 : f1;
    save_ratios.push_back(ours_save.median / peer_save.median);
    facts_ratios.push_back(ours_facts.median / peer_facts.median);
    fmt::print("round {}: save {:.3f} ms vs write+fsync+rename {:.3f} ms = {:.2f}x; facts {:.3f} ms vs stats {:.3f} ms = "
               "{:.2f}x; load {}\n",
               round + 1, ours_save.median, peer_save.median, save_ratios.back(), ours_facts.median, peer_facts.median,
               facts_ratios.back(), bench::LoadAverages());
  }
  auto summary = [](const char* name, std::vector<double> r) {
    bench::Stats s = bench::Of(std::move(r));
    fmt::print("{}: median ratio {:.2f}x (spread {:.2f}..{:.2f}), goal 3x\n", name, s.median, s.low, s.high);
  };
  summary("save", save_ratios);
  summary("facts", facts_ratios);
  std::error_code ec;
  fs::remove_all(root, ec);
  return listed == 0;  // keeps the work from being dropped
}
