#include "core/program/installed/trashed_apps.h"

#include <dirent.h>

#include <cerrno>

#include "core/apps/host/host.h"
#include "core/apps/launchers/desktop_entry.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::installed {

using hoststate::App;
namespace fp = base::filepath;

namespace {

std::string ListPath(App& a) { return fp::Join(a.rt->config_dir, "apps", std::string(kTrashedFile)); }

// The list as read; missing or unreadable: empty.
json::Array ReadList(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text) return {};
  auto v = json::Read(*text);
  if (!v || !v->IsArray()) return {};
  return v->array();
}

base::Status WriteList(const std::string& path, const json::Array& list) {
  if (list.empty()) {
    if (auto st = base::Remove(path); !st && base::Exists(path)) return st;
    return {};
  }
  TRY(base::MkdirAll(fp::Dir(path), 0700));
  auto text = json::Write(json::Value(list));
  if (!text) return std::unexpected(text.error());
  return base::WriteFileAtomic(path, *text, {.mode = 0600});
}

std::string Text(const json::Value& entry, std::string_view key) {
  if (!entry.IsObject()) return "";
  const json::Value* v = entry.object().Find(key);
  return v && v->IsString() ? v->string() : "";
}

}  // namespace

base::Status HoldTrashedData(App& a, const std::string& id, const std::string& launcher,
                             std::chrono::system_clock::time_point since, const std::vector<std::string>& paths) {
  std::lock_guard lk(a.apps->trash());
  const std::string path = ListPath(a);
  json::Array list = ReadList(path);
  json::Array data;
  for (const std::string& p : paths) data.emplace_back(p);
  json::Object entry;
  entry.Set("id", id);
  entry.Set("launcher", launcher);
  entry.Set("since", base::FormatRFC3339Nano(since));
  entry.Set("paths", json::Value(std::move(data)));
  list.emplace_back(std::move(entry));
  return WriteList(path, list);
}

bool StillTrashed(std::chrono::system_clock::time_point now, const json::Value& entry) {
  auto since = base::ParseRFC3339(Text(entry, "since"));
  if (!since || now - *since > kTrashHold) return false;
  const std::string launcher = Text(entry, "launcher");
  if (launcher.empty()) return false;
  // Only a launcher known to be gone ends the hold: one that cannot be
  // looked at still counts as in the Trash.
  auto st = base::Lstat(launcher);
  return st || st.error().Errno() != ENOENT;
}

void EmptyTrashedApps(App& a) { EmptyTrashedApps(a, std::chrono::system_clock::now()); }

void EmptyTrashedApps(App& a, std::chrono::system_clock::time_point now) {
  if (!a.apps) return;
  std::lock_guard lk(a.apps->trash());
  const std::string path = ListPath(a);
  if (!base::Exists(path)) return;
  json::Array list = ReadList(path), kept;
  for (json::Value& entry : list) {
    if (StillTrashed(now, entry)) {
      kept.push_back(std::move(entry));
      continue;
    }
    // The entry left the Trash (emptied, or put back and then removed), or
    // waited its 30 days: its data goes now.
    if (const json::Value* paths = entry.IsObject() ? entry.object().Find("paths") : nullptr;
        paths && paths->IsArray()) {
      for (const json::Value& p : paths->array())
        if (p.IsString() && !p.string().empty()) (void)base::RemoveAll(p.string());
    }
  }
  if (kept.size() == list.size()) return;
  if (auto st = WriteList(path, kept); !st)
    a.Logf("HTML file apps: could not update the list of apps in the Trash: {}", st.error().message());
}

std::string TrashedLauncher(const std::string& home, const pageapps::Record& r) {
  if (r.launcher_path.empty()) return "";
  const std::string files = fp::Join(home, ".local", "share", "Trash", "files");
  // The Trash keeps the entry's name, or the name with a number when one
  // was taken: look at the entries whose name starts with the stem.
  std::string stem = fp::Base(r.launcher_path);
  if (auto dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
  DIR* d = opendir(files.c_str());
  if (!d) return "";
  std::string found;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (!base::HasPrefix(name, stem)) continue;
    std::string candidate = fp::Join(files, name);
    if (pageapps::InstallIDOf(candidate) == r.id) {
      found = candidate;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace fernwick::installed
