// Two costs of the facts every shell reads, each against a floor measured in
// the same run, timed in turn so both meet the same machine load:
//
// 1. Counting the documents of a 20,000-entry tree (100 folders, names of
//    every kind) against `find` with the same name tests (hidden folders
//    pruned; htm, html and fernwick in any letter case), counting its lines.
//    Ratio: find / ours; goal 1.5x.
// 2. A warm gathering of the facts (200 recent documents, 50 trusted
//    folders, every cache filled) against the least any gathering does:
//    parsing recents.json and one stat per listed path (documents and
//    folders). Ratio: gathering / floor; goal 3x at most.
//
// Prints the median and spread of each and the ratios.
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/common/interleaved.h"
#include "core/shell/planner/facts.h"
#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"
#include "core/program/front/document_count.h"
#include "core/program/effects/facts.h"
#include "core/program/app_state/app.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "lib/http/server.h"
#include "lib/http/listener.h"
#include "core/pages/live_sync/livesync.h"
#include "core/data/recalc/runner.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/json/reader.h"

namespace {

namespace fs = std::filesystem;
using namespace fernwick;

using fernwick::bench::Interleaved;
using fernwick::bench::Stats;

// 100 folders under root holding 19,899 files: 20,000 entries with root.
void MakeTree(const std::string& root) {
  const char* kinds[] = {"html", "HTM", "fernwick", "html.bak", "txt", "png", "Html"};
  for (int d = 0; d < 100; ++d) {
    const std::string sub = fmt::format("{}/d{:03}", root, d);
    fs::create_directories(sub);
    for (int i = 0; i < (d == 99 ? 198 : 199); ++i) {
      std::ofstream(fmt::format("{}/f{:03}.{}", sub, i, kinds[(d + i) % 7]));
    }
  }
}

int64_t FindCount(const std::string& root) {
  auto r = base::Run({"find", root, "-mindepth", "1", "-type", "d", "-name", ".*", "-prune", "-o", "-type", "f", "(",
                      "-iname", "*.htm", "-o", "-iname", "*.html", "-o", "-iname", "*.fernwick", ")", "-print"},
                     "", std::chrono::seconds(60));
  if (!r) return -1;
  return std::count(r->out.begin(), r->out.end(), '\n');
}

}  // namespace

int main() {
  base::ScopedTempDir dir("fw-bench-facts-");
  size_t sink = 0;

  // 1. Counting.
  const std::string tree = dir.path() + "/tree";
  MakeTree(tree);
  const int64_t ours_n = host::CountDocuments(tree), find_n = FindCount(tree);
  std::printf("tree: 20000 entries, %lld documents (find: %lld)\n", static_cast<long long>(ours_n),
              static_cast<long long>(find_n));
  auto [count, find] = Interleaved([&] { sink += host::CountDocuments(tree); },
                                   [&] { sink += FindCount(tree); }, 31);
  std::printf("countDocuments median %.3f ms (min %.3f, max %.3f)\n", count.median, count.low, count.high);
  std::printf("find           median %.3f ms (min %.3f, max %.3f)\n", find.median, find.low, find.high);
  std::printf("ratio find/ours %.2fx (goal 1.5x)\n", find.median / count.median);

  // 2. A warm gathering.
  const std::string home = dir.path() + "/home", base_dir = dir.path() + "/cfg";
  std::vector<std::string> folders, pages;
  std::string workspace;
  for (int i = 0; i < 50; ++i) {
    folders.push_back(fmt::format("{}/Work/Folder {}", home, i));
    fs::create_directories(folders.back());
    for (int k = 0; k < 10; ++k) std::ofstream(fmt::format("{}/other-{}.html", folders.back(), k)) << "<p>o</p>";
    workspace += fmt::format("{}{{\"id\":\"{:016x}\",\"path\":\"{}\"}}", i ? "," : "", 0xf000 + i, folders.back());
  }
  for (int i = 0; i < 200; ++i) {
    pages.push_back(fmt::format("{}/page-{}.html", folders[i % 50], i));
    std::ofstream(pages.back()) << fmt::format("<html><body>page {}</body></html>", i);
  }
  fs::create_directories(base_dir + "/fernwick");
  std::ofstream(base_dir + "/fernwick/config.json") << "{\"startOnLogin\":false,\"workspaceFolders\":[" << workspace
                                                     << "]}";
  setenv("FERNWICK_CONFIG_BASE", base_dir.c_str(), 1);
  setenv("FERNWICK_LOCAL_USERDATA", (dir.path() + "/no-local-app").c_str(), 1);
  hoststate::Runtime rt;
  auto loaded = config::Load([](const std::string&) { return std::string(); });
  if (!loaded) {
    std::fprintf(stderr, "settings: %s\n", loaded.error().message().c_str());
    return 1;
  }
  rt.cfg = std::move(loaded->config);
  rt.config_dir = base_dir + "/fernwick";
  rt.home = home;
  rt.versions = std::make_unique<versions::Store>(rt.config_dir + "/versions");
  rt.core = std::make_shared<corestate::CoreState>(
      corestate::CoreState::Options{.version = "2.3.0", .home = home, .config_dir = rt.config_dir});
  hoststate::App a;
  a.rt = &rt;
  for (const std::string& p : pages) rt.core->NoteOpen(p, "file", true);
  host::FactGatherer gatherer(a);
  auto gather = [&] {
    appcore::Facts f = rt.core->Facts();
    gatherer.Gather(f);
    return f;
  };
  appcore::Facts first = gather();  // fills the caches
  std::printf("gathered: %zu documents, %zu folders\n", first.documents.size(), first.folders.size());
  if (getenv("FW_BENCH_PARTS")) {
    auto [folders_only, docs_only] = Interleaved(
        [&] { sink += gatherer.Folders(true, std::chrono::system_clock::now()).size(); },
        [&] { sink += gatherer.Documents(first.folders).size(); }, 51);
    std::printf("  folders median %.3f ms, documents median %.3f ms\n", folders_only.median, docs_only.median);
  }
  const std::string recents = rt.config_dir + "/recents.json";
  auto floor = [&] {
    auto text = base::ReadFile(recents);
    auto v = json::Read(text ? *text : "");
    size_t found = 0;
    if (v && (*v)["entries"].IsArray()) {
      for (const json::Value& e : (*v)["entries"].array()) {
        struct stat st;
        found += ::stat(std::string(e["path"].StringOr("")).c_str(), &st) == 0;
      }
    }
    for (const std::string& f : folders) {
      struct stat st;
      found += ::stat(f.c_str(), &st) == 0;
    }
    return found;
  };
  auto [warm, least] = Interleaved([&] { sink += gather().documents.size(); }, [&] { sink += floor(); }, 101);
  std::printf("warm gathering median %.3f ms (min %.3f, max %.3f)\n", warm.median, warm.low, warm.high);
  std::printf("recents + stats median %.3f ms (min %.3f, max %.3f)\n", least.median, least.low, least.high);
  std::printf("ratio gathering/floor %.2fx (goal at most 3x)\n", warm.median / least.median);
  rt.core->Stop();
  return sink == 0;
}
