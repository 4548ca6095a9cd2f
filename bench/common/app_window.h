// What the benchmarks of app windows share: one installed app of the
// person's own over a document, its code accepted, a running core, and the
// app's window opened the way a launcher asks for it (fernwick --app).
#pragma once

#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bench/common/bench_core.h"
#include "lib/base/process.h"

namespace fernwick::bench {

// Writes the app's desktop entry and store record (code accepted), starts
// the core and runs `fernwick --app id`; false, with the reason on
// standard error, when a step failed.
inline bool StartWithAppWindow(BenchCore& core, const char* program, const std::string& id, const std::string& name,
                               const std::string& doc, const std::string& accepted_code) {
  const std::string entry = core.entries + "/fernwick-pageapp-" + id + ".desktop";
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=" << name << "\nX-Fernwick-InstallID=" << id << "\n";
  std::ofstream(core.base + "/fernwick/apps/installed-v2.json") << fmt::format(
      R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"{}","documentPath":"{}","launcherPath":"{}",)"
      R"("installedAt":"2026-01-02T03:04:05Z","owner":"yours","code":{{"accepted":["{}"]}}}}]}})",
      id, name, doc, entry, accepted_code);
  if (!core.Start()) {
    fmt::print(stderr, "the core did not start\n");
    return false;
  }
  base::ProcessOptions o;
  o.argv = {program, "--app", id};
  o.env = core.env();
  o.in = o.out = o.err = base::Stdio::kNull;
  auto forward = base::Process::Start(o);
  if (!forward || !forward->Wait()) {
    fmt::print(stderr, "fernwick --app did not run\n");
    return false;
  }
  return true;
}

}  // namespace fernwick::bench
