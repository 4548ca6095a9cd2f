// The facts of a large core for the benchmarks of the snapshot and the
// dashboard: 200 documents, 50 folders of which 10 are served, 100
// installed apps, 16 requests.
#pragma once

#include <fmt/format.h>

#include <chrono>

#include "core/shell/planner/facts.h"

namespace fernwick::bench {

using namespace fernwick::appcore;

inline Facts LargeFacts() {
  Facts f;
  f.now = Time(std::chrono::seconds(1800000000));
  f.rev = 7;
  f.epoch = "0123456789abcdef";
  f.home = "/home/ann";
  f.host = {.version = "2.3.0", .os = "linux", .port = 8421, .service = "running", .apps_available = true,
            .implemented = {"document.open", "file.open", "folder.trust", "host.quit", "folder.serve"}};
  for (int i = 0; i < 50; ++i) {
    FolderFact x{.id = fmt::format("{:016x}", 0xf000 + i),
                 .name = fmt::format("Folder {}", i),
                 .path = fmt::format("/home/ann/Work/Folder {}", i),
                 .origin = {.kind = i % 5 == 0 ? "team" : "local", .team = i % 5 == 0 ? "design" : ""},
                 .trusted = true,
                 .served = i < 10,
                 .served_name = i < 10 ? fmt::format("site-{}", i) : "",
                 .on_this_computer = true,
                 .document_count = i,
                 .storage_bytes = 1000 * i};
    f.folders.push_back(std::move(x));
  }
  for (int i = 0; i < 200; ++i) {
    f.documents.push_back({.id = fmt::format("d{:015x}", i),
                           .name = fmt::format("page-{}.html", i),
                           .path = fmt::format("/home/ann/Work/Folder {}/page-{}.html", i % 50, i),
                           .folder_id = f.folders[i % 50].id,
                           .opened_at = Time(std::chrono::seconds(1799000000 + i) + std::chrono::milliseconds(i)),
                           .versions_kept = i % 7});
  }
  for (int i = 0; i < 100; ++i) {
    f.installed_apps.push_back({.id = fmt::format("app{}", i),
                                .name = fmt::format("App {}", i),
                                .path = fmt::format("/home/ann/Apps/app-{}.html", i),
                                .origin = "mine",
                                .launcher = fmt::format("/home/ann/.local/share/applications/app-{}.desktop", i),
                                .kept = {{"r", "Notes", "/home/ann/Notes", "folder"}},
                                .activity = {{.at = "2027-01-15T08:00:00Z", .kind = "power", .power = "ai", .reads = 3}},
                                .allowed = {{"ai", std::nullopt}}});
  }
  for (int i = 0; i < 16; ++i) {
    f.requests.push_back({.id = fmt::format("q{}", i),
                          .kind = i % 2 ? "folderRead" : "appPower",
                          .revision = static_cast<uint64_t>(i),
                          .document = fmt::format("/home/ann/Work/Folder 1/page-{}.html", i),
                          .folder = "/home/ann/Work/Folder 1",
                          .detail = "App",
                          .power = "ai"});
  }
  return f;
}

}  // namespace fernwick::bench
