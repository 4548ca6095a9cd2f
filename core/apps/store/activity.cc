#include "core/apps/store/activity.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "core/apps/store/ids.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/opened_file.h"
#include "lib/base/stat_info.h"
#include "lib/json/encode.h"
#include "lib/json/writer.h"

namespace fernwick::pageapps {

namespace fp = base::filepath;

namespace {

constexpr std::string_view kBadID = "pageapps: bad app id for the activity log";

// The one lock of every app's log.
std::mutex& LogMutex() {
  static std::mutex mu;
  return mu;
}

// The logs written last, held open: an app that logs often (a service
// called many times a second) costs a status call and a write a line. A
// held file is written only while its path still names it, so a log moved
// aside, removed or replaced is opened again. REQUIRES: LogMutex().
constexpr size_t kHeldLogs = 8;
struct HeldLog {
  std::string path;
  base::AppendingFile file;
};
std::vector<HeldLog>& HeldLogs() {
  static std::vector<HeldLog> held;
  return held;
}

base::Status AppendHeld(const std::string& path, const std::optional<base::FileInfo>& info, std::string_view line) {
  std::vector<HeldLog>& held = HeldLogs();
  auto it = std::find_if(held.begin(), held.end(), [&](const HeldLog& h) { return h.path == path; });
  if (it != held.end() && info && it->file.dev() == info->dev && it->file.ino() == info->ino) {
    if (it != held.begin()) std::rotate(held.begin(), it, it + 1);
    auto st = held.front().file.Append(line);
    if (!st) held.erase(held.begin());  // the next line opens the log again
    return st;
  }
  if (it != held.end()) held.erase(it);
  auto file = TRY(base::AppendingFile::Open(path, 0600));
  TRY(file.Append(line));
  if (held.size() >= kHeldLogs) held.pop_back();
  held.insert(held.begin(), HeldLog{path, std::move(file)});
  return base::Ok();
}

void CutArgv(std::vector<std::string>& argv) {
  size_t total = 0, keep = 0;
  for (; keep < argv.size(); ++keep) {
    total += argv[keep].size();
    if (total > kArgvLimit) break;
  }
  argv.resize(keep);
}

}  // namespace

Activity::Activity() = default;
Activity::Activity(const Activity&) = default;
Activity::Activity(Activity&&) noexcept = default;
Activity& Activity::operator=(const Activity&) = default;
Activity& Activity::operator=(Activity&&) noexcept = default;
Activity::~Activity() = default;
bool Activity::operator==(const Activity&) const = default;

Activity Activity::Of(std::string kind, std::string power) {
  Activity a;
  a.kind = std::move(kind);
  a.power = std::move(power);
  return a;
}

base::Status FromJson(const json::Value& v, Activity* a, const json::DecodeOptions& o) {
  json::Fields f(v, "Activity", o);
  f("at", &a->at)("kind", &a->kind)("power", &a->power)("code", &a->code)("tier", &a->tier)("typed", &a->typed);
  f("follow", &a->follow)("run", &a->run)("phase", &a->phase)("argv", &a->argv)("dir", &a->dir)("pid", &a->pid);
  f("exit", &a->exit)("end", &a->end)("ms", &a->ms)("root", &a->root)("files", &a->files)("reads", &a->reads);
  f("writes", &a->writes)("trashed", &a->trashed)("engine", &a->engine)("model", &a->model)("in", &a->in);
  f("out", &a->out);
  return f.Finish();
}

json::Value ToJson(const Activity& a) {
  constexpr auto e = json::kOmitEmpty;
  json::Record r;
  r("at", a.at)("kind", a.kind)("power", a.power, e)("code", a.code, e)("tier", a.tier, e)("typed", a.typed, e);
  r("follow", a.follow, e)("run", a.run, e)("phase", a.phase, e)("argv", a.argv, e)("dir", a.dir, e);
  r("pid", a.pid, e)("exit", a.exit, e)("end", a.end, e)("ms", a.ms, e)("root", a.root, e)("files", a.files, e);
  r("reads", a.reads, e)("writes", a.writes, e)("trashed", a.trashed, e)("engine", a.engine, e);
  r("model", a.model, e)("in", a.in, e)("out", a.out, e);
  return r.Take();
}

base::Status Log(const std::string& base, const std::string& id, Activity a) {
  std::vector<Activity> one;
  one.push_back(std::move(a));
  return LogAll(base, id, std::move(one));
}

base::Status LogAll(const std::string& base, const std::string& id, std::vector<Activity> entries) {
  if (!ValidID(id)) return base::Fail(std::string(kBadID));
  if (entries.empty()) return base::Ok();
  std::string line;  // every entry's line
  for (Activity& a : entries) {
    if (!a.at.set) a.at = Stamp::Local(std::chrono::system_clock::now());
    CutArgv(a.argv);
    line += TRY(json::Write(json::Encode(a)));
    line.push_back('\n');
  }
  const std::string dir = AppDir(base, id);
  const std::string path = fp::Join(dir, kActivityFile);
  std::lock_guard lk(LogMutex());
  std::optional<base::FileInfo> info;
  if (auto got = base::Stat(path)) info = *got;
  if (info && info->size + static_cast<int64_t>(line.size()) > kActivityLimit) {
    TRY(base::Rename(path, fp::Join(dir, kActivityOldFile)));
    info.reset();
  }
  // The folder is there while its log is.
  if (!info) TRY(base::MkdirAll(dir, 0700));
  // A new log is made 0600; one that was opened up is closed again.
  if (info && info->perm() != 0600) TRY(base::Chmod(path, 0600));
  return AppendHeld(path, info, line);
}

base::Status ClearActivity(const std::string& base, const std::string& id) {
  if (!ValidID(id)) return base::Fail(std::string(kBadID));
  const std::string dir = AppDir(base, id);
  for (std::string_view name : {kActivityFile, kActivityOldFile}) {
    if (auto st = base::Remove(fp::Join(dir, name)); !st && !st.error().Is(base::kNotExist)) return st;
  }
  return base::Ok();
}

}  // namespace fernwick::pageapps
