#include "core/served/structure/operation.h"

#include <sys/stat.h>

#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "core/served/commits/commit_host.h"
#include "core/served/storage/history_moves.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/write_kinds.h"
#include "core/served/structure/consultation.h"
#include "core/served/structure/error_code.h"
#include "core/served/structure/file_ops.h"
#include "core/served/structure/folders.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::structure {
namespace fp = base::filepath;

namespace {

json::Value Side(const std::string& base, const std::string& name, const std::string& path, bool from, bool dir) {
  if (name.empty()) return json::Value();
  json::Object o;
  const std::string location = fp::Join(base, name);
  o.Set("name", name);
  o.Set("location", location);
  o.Set("canonicalPath", path);
  if (from) {
    // The entry itself, where it stands: the canonical path is resolved.
    struct stat st {};
    o.Set("isDir", dir);
    o.Set("isSymlink", ::lstat(location.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  }
  return json::Value(std::move(o));
}

// Calls visit(rel) for every file below dir whose path relative to it is a
// page name; links are not followed.
void EachPageBelow(const std::string& dir, const std::string& rel, const std::function<void(const std::string&)>& visit) {
  auto listed = base::ListDir(rel.empty() ? dir : fp::Join(dir, rel));
  if (!listed) return;
  for (const auto& e : *listed) {
    const std::string sub = rel.empty() ? e.name : rel + "/" + e.name;
    if (e.is_dir) {
      EachPageBelow(dir, sub, visit);
    } else if (commits::IsPageDocument(sub)) {
      visit(sub);
    }
  }
}

}  // namespace

json::Value StructureSteps(const std::string& base_dir, std::string_view kind, const std::vector<Entry>& entries) {
  json::Value steps = json::Value::MakeArray();
  for (const Entry& e : entries) {
    json::Object o;
    o.Set("kind", std::string(kind));
    o.Set("from", Side(base_dir, e.FromName, e.FromPath, true, e.IsDir));
    o.Set("to", Side(base_dir, e.ToName, e.ToPath, false, false));
    steps.array().push_back(json::Value(std::move(o)));
  }
  return steps;
}

Restructurer::Restructurer(Config c) : c_(std::move(c)) {
  if (!c_.clock.now_ms || !c_.clock.zone_offset_minutes) c_.clock = served::SystemClock();
  if (c_.locks == nullptr) c_.locks = &served::PackagePathLocks();
}

void Restructurer::Log(std::string_view line) const {
  if (c_.log) return c_.log(line);
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&now, &tm);
  fmt::print(stderr, "{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec, line);
}

int64_t Restructurer::NowMs() const { return c_.clock.now_ms(); }

void Restructurer::MarkUnconfirmed(const std::vector<Entry>& done, bool copying) const {
  servicelink::ServiceLink& link = *c_.link;
  for (const Entry& e : done) {
    if (!e.IsDir) {
      if (!copying && commits::IsPageDocument(e.FromName)) link.MarkUnconfirmed(e.FromPath, c_.root_id, e.FromName);
      if (commits::IsPageDocument(e.ToName)) link.MarkUnconfirmed(e.ToPath, c_.root_id, e.ToName);
      continue;
    }
    if (e.ToName.empty()) continue;
    EachPageBelow(e.ToPath, "", [&](const std::string& rel) {
      link.MarkUnconfirmed(e.ToPath + "/" + rel, c_.root_id, e.ToName + "/" + rel);
      if (!copying) link.MarkUnconfirmed(e.FromPath + "/" + rel, c_.root_id, e.FromName + "/" + rel);
    });
  }
}

namespace {

Answer Refused(commits::ServiceRefusal r) {
  Answer a;
  a.outcome = "refused";
  a.reason = r.Code;
  a.refusal = std::move(r);
  return a;
}

}  // namespace

std::optional<Answer> Restructurer::Ask(Consultation& consult, std::string_view kind,
                                        const std::vector<Entry>& entries, std::string* hold) const {
  auto prepared = consult.Prepare(StructureSteps(c_.base_dir, kind, entries));
  if (!prepared) {
    consult.End(prepared.error());
    return Refused(RetryableRefusal("service-unavailable"));
  }
  if (prepared->refusal) {
    const commits::ServiceRefusal& r = *prepared->refusal;
    Log(fmt::format("structure {}: the service refused: {} {} {}", kind, r.Status, r.Code, r.Body));
    consult.Abort("refused");
    return Refused(std::move(*prepared->refusal));
  }
  *hold = prepared->hold_id;
  return std::nullopt;
}

Restructurer::Progress Restructurer::Duplicate(const served::StructureKind& policy,
                                               const std::vector<Entry>& entries) const {
  Progress p;
  for (const Entry& e : entries) {
    base::Status st = policy.exclusive ? DestinationFree(e.FromPath, e.ToPath) : base::Ok();
    if (st) st = base::MkdirAll(fp::Dir(e.ToPath), 0777);
    if (st) st = CopyStructure(e.FromPath, e.ToPath);
    if (!st) {
      p.err = st.error();
      break;
    }
    if (!e.FromName.empty() && !e.ToName.empty() && c_.hooks.onCopy) c_.hooks.onCopy(c_.root_id, e.FromName, e.ToName);
    // Every duplicated step counts as copied.
    p.copied.push_back(p.done++);
  }
  return p;
}

Restructurer::Progress Restructurer::Move(const served::StructureKind& policy, std::vector<Entry>& entries) const {
  Progress p;
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    base::Status st = base::Ok();
    if (policy.free_name) {
      auto suffix = MoveAsideFromTaken(e.FromPath, e.ToPath, NowMs());
      if (suffix) {
        // Everything after this step uses the free name.
        e.ToPath += *suffix;
        if (!e.ToName.empty()) e.ToName += *suffix;
      } else {
        st = base::Fail(suffix.error());
      }
    }
    if (st && policy.exclusive) st = DestinationFree(e.FromPath, e.ToPath);
    if (st) {
      auto moved = MoveEntry(e.FromPath, e.ToPath, policy.cross_device);
      if (!moved) {
        st = base::Fail(moved.error());
      } else if (*moved) {
        p.copied.push_back(static_cast<int>(i));
      }
    }
    if (!st) {
      p.err = st.error();
      break;
    }
    ++p.done;
  }
  return p;
}

bool Restructurer::Settle(Consultation& consult, std::string_view kind, const std::string& hold,
                          const std::vector<Entry>& entries, const Progress& p, const std::string& outcome,
                          bool copying) const {
  auto st = consult.Settle(hold, p.done, p.copied, outcome);
  if (st) return true;
  Log(fmt::format("structure {}: settle: {}", kind, st.error().message()));
  MarkUnconfirmed(std::vector<Entry>(entries.begin(), entries.begin() + p.done), copying);
  return false;
}

void Restructurer::FollowUp(std::string_view kind, const served::StructureKind& policy,
                            const std::vector<Entry>& entries, const Progress& p, Answer* a) const {
  for (int i = 0; i < p.done; ++i) {
    const Entry& e = entries[static_cast<size_t>(i)];
    base::Status ps = base::Ok();
    if (e.PageState == "move") {
      ps = e.IsDir ? served::MovePageStateDir(c_.base_dir, e.FromName, e.ToName)
                   : served::MovePageState(c_.base_dir, e.FromName, e.ToName);
    } else if (e.PageState == "drop") {
      ps = e.IsDir ? served::DropPageStateDir(c_.base_dir, e.FromName) : served::DropPageState(c_.base_dir, e.FromName);
    }
    if (!ps) {
      // The history and hooks of this and later entries are left as they are.
      *a = MakeAnswer(p.done, p.err);
      a->page_state_error = ps.error();
      return;
    }
    if (policy.retire) {
      // A trashed document's history stays where it is.
      if (!e.FromName.empty() && c_.hooks.onRetire) c_.hooks.onRetire(c_.root_id, e.FromName, e.IsDir);
      continue;
    }
    base::Status hs = e.IsDir ? served::MoveFolderHistory(c_.base_dir, e.FromName, e.ToName, c_.clock)
                              : served::MoveDocumentHistory(c_.base_dir, e.FromName, e.ToName, c_.clock);
    if (!hs) Log(fmt::format("structure {}: the history of {} did not move: {}", kind, e.FromName, hs.error().message()));
    if (!e.FromName.empty() && !e.ToName.empty() && c_.hooks.onStructure)
      c_.hooks.onStructure(c_.root_id, e.FromName, e.ToName, e.IsDir);
  }
}

base::Result<Answer> Restructurer::Run(std::string_view kind, std::vector<Entry> entries, std::string op_id,
                                       std::optional<std::string> op_handle) {
  const std::optional<served::StructureKind> policy = served::StructureKindOf(kind);
  if (!policy && kind != "folder" && kind != "empty-trash") {
    return base::Fail(fmt::format("Unknown structure kind: {}", kind));
  }
  served::HeldLock gate = c_.locks->LockBulk();
  if (kind == "folder") return MakeFolders(entries);
  if (kind == "empty-trash") return EmptyTrash(c_.base_dir);

  std::optional<Consultation> consult;
  std::string hold;
  if (c_.link && !c_.link->detached()) {
    if (op_id.empty()) op_id = served::RandomHexId(8);
    consult.emplace(*c_.link, op_id, std::move(op_handle), c_.root_id, c_.base_dir, std::string(kind));
    if (auto refused = Ask(*consult, kind, entries, &hold)) return std::move(*refused);
  }

  if (policy->copy) {
    const Progress p = Duplicate(*policy, entries);
    Answer a = MakeAnswer(p.done, p.err);
    if (consult && !Settle(*consult, kind, hold, entries, p, a.outcome, true)) consult->SettleFailed(p.done, p.copied);
    return a;
  }
  const Progress p = Move(*policy, entries);
  Answer a = MakeAnswer(p.done, p.err);
  const bool settled = !consult || Settle(*consult, kind, hold, entries, p, a.outcome, false);
  FollowUp(kind, *policy, entries, p, &a);
  // A move's settle-failed notice goes out after the follow-up.
  if (!settled) consult->SettleFailed(p.done, p.copied);
  return a;
}

}  // namespace fernwick::structure
