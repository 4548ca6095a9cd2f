#include "core/program/updating/install_waiting.h"

#include <unistd.h>

#include "core/program/cli/version.h"
#include "core/program/updating/self_updater.h"
#include "core/updates/feed/waiting.h"
#include "core/updates/state/state.h"
#include "core/updates/swap/apply.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::host {

using hoststate::App;

namespace {

namespace fp = base::filepath;

constexpr auto kOpenAfterLimit = std::chrono::seconds(120);

base::Status WriteOpenAfter(const std::string& path, const std::vector<std::string>& files) {
  json::Value list = json::Value::MakeArray();
  for (const std::string& f : files) list.Append(json::Value(f));
  json::Value v = json::Value::MakeObject();
  v.Set("at", json::Value(base::FormatRFC3339Nano(std::chrono::system_clock::now(),
                                                  base::LocalOffsetSeconds(std::chrono::system_clock::now()))));
  v.Set("files", std::move(list));
  auto text = TRY(json::Write(v));
  return base::WriteFileAtomic(path, text);
}

}  // namespace

std::string OpenAfterUpdatePath(const std::string& config_dir) { return fp::Join(config_dir, "open-after-update.json"); }

bool InstallWaitingUpdate(App& a, const std::vector<std::string>& paths) {
  // The desktop app waits for its core's READY line: an update it has not
  // asked for never ends its core at start.
  if (a.shell) return false;
  auto exe = SelfUpdateInstallPath(a);
  if (!exe) return false;
  return InstallWaiting(a, *exe, paths);
}

bool InstallWaiting(App& a, const std::string& install_path, const std::vector<std::string>& paths) {
  std::string dir = update::UpdatesDir(a.rt->config_dir);
  if (update::Unjudged(dir)) return false;
  auto waiting = update::Waiting(dir, client::kVersion, install_path);
  if (!waiting) return false;
  std::string open_after = OpenAfterUpdatePath(a.rt->config_dir);
  if (!paths.empty()) {
    if (auto st = WriteOpenAfter(open_after, paths); !st) {
      a.Logf("Not installing update {} at start: could not keep the files to open: {}", waiting->version,
             st.error().message());
      return false;
    }
  }
  update::ApplyParams p;
  p.dir = dir;
  p.from = client::kVersion;
  p.to = waiting->version;
  p.install_path = install_path;
  p.staged_path = waiting->staged_path;
  p.old_pid = ::getpid();
  if (auto st = update::Apply(p); !st) {
    (void)::unlink(open_after.c_str());
    a.Logf("Could not install update {} at start: {}", waiting->version, st.error().message());
    return false;
  }
  a.Logf("Installing update {}, downloaded before the last quit", waiting->version);
  return true;
}

std::vector<std::string> TakeOpenAfterUpdate(App& a) {
  std::string path = OpenAfterUpdatePath(a.rt->config_dir);
  auto text = base::ReadFile(path);
  if (!text) return {};
  (void)::unlink(path.c_str());
  auto v = json::Read(*text);
  if (!v || !v->IsObject() || !v->Find("at") || !v->Find("files")) return {};
  auto at = base::ParseRFC3339((*v)["at"].string());
  if (!at || std::chrono::system_clock::now() - *at > kOpenAfterLimit) return {};
  std::vector<std::string> out;
  const json::Value& files = (*v)["files"];
  if (!files.IsArray()) return {};
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].IsString()) out.push_back(files[i].string());
  }
  return out;
}

}  // namespace fernwick::host
