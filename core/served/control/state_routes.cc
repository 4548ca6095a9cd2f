// POST /v1/blockeditor-state, POST /v1/snapshot/take, GET /v1/read, POST
// /v1/durable and GET /v1/op/ID.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/served/commits/consultation.h"
#include "core/served/storage/atomic_write.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/paths.h"
#include "core/served/control/api.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::servedcontrol {

namespace {

struct PageStateBody {
  std::string opId, root, op, name, to;
  std::optional<PageRecordBody> record;
};
base::Status FromJson(const json::Value& v, PageStateBody* out, const json::DecodeOptions& o) {
  json::Fields f(v, "controlPageStateBody", o);
  f("opId", &out->opId)("root", &out->root)("op", &out->op)("name", &out->name)("to", &out->to)(
      "record", &out->record);
  return f.Finish();
}

struct SnapshotTakeBody {
  std::string root, name;
};
base::Status FromJson(const json::Value& v, SnapshotTakeBody* out, const json::DecodeOptions& o) {
  json::Fields f(v, "controlSnapshotTakeBody", o);
  f("root", &out->root)("name", &out->name);
  return f.Finish();
}

struct DurableBody {
  std::string root, name, checksum;
};
base::Status FromJson(const json::Value& v, DurableBody* out, const json::DecodeOptions& o) {
  json::Fields f(v, "controlDurableBody", o);
  f("root", &out->root)("name", &out->name)("checksum", &out->checksum);
  return f.Finish();
}

// Syncs one file: open for reading, sync, close (the sync error first).
base::Status SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::FailErrno("sync " + path, errno);
  const int rc = ::fsync(fd);
  const int sync_err = errno;
  const int closed = ::close(fd);
  if (rc != 0) return base::FailErrno("sync " + path, sync_err);
  if (closed != 0) return base::FailErrno("close " + path, errno);
  return base::Ok();
}

// A folder sync where folders cannot be synced counts as done.
base::Status SyncDurableDir(const std::string& dir) {
  auto st = served::SyncDirectory(dir);
  if (!st && served::DirSyncUnsupported(st.error())) return base::Ok();
  return st;
}

}  // namespace

base::Result<json::Value> ReadSnapshot(const std::string& base, const std::string& name, const std::string& path) {
  return commits::DocumentSnapshot(base, name, path);
}

void ControlAPI::ServePageState(http::ResponseWriter& w, http::Request& r) {
  PageStateBody b;
  if (!Decode(w, r, &b)) return;
  auto c = Root(w, b.root);
  if (!c) return;
  served::HeldLock held;
  if (b.op == "write") {
    auto path = c->registry()->ResolveControlWrite(b.name);
    if (!path) return WritePathError(w, path.error());
    held = served::PackagePathLocks().Lock(*path);
  } else if (b.op == "drop" || b.op == "move" || b.op == "dropDir" || b.op == "moveDir") {
    held = served::PackagePathLocks().LockBulk();
  } else {
    return WriteError(w, 400, "Unknown blockeditor-state operation: " + b.op);
  }
  auto id = Claim(w, b.opId);
  if (!id) return;
  const std::string& base = c->base_dir();
  base::Status st;
  if (b.op == "write") {
    st = b.record ? served::WritePageState(base, b.name, served::PageRecord{b.record->v, b.record->rev, b.record->tag},
                                           true)
                  : base::Status(base::Fail("blockeditor-state write needs a record"));
  } else if (b.op == "drop") {
    st = served::DropPageState(base, b.name);
  } else if (b.op == "move") {
    st = served::MovePageState(base, b.name, b.to);
  } else if (b.op == "dropDir") {
    st = served::DropPageStateDir(base, b.name);
  } else {
    st = served::MovePageStateDir(base, b.name, b.to);
  }
  servedhost::EventRing& ring = host_->events();
  if (!st) {
    ring.FinishOp(*id, "refused", "", "");
    return WritePathError(w, st.error());
  }
  ring.FinishOp(*id, "committed", "", "");
  WriteControlJSON(w, 200, json::Value());
}

void ControlAPI::ServeSnapshotTake(http::ResponseWriter& w, http::Request& r) {
  SnapshotTakeBody b;
  if (!Decode(w, r, &b)) return;
  auto c = Root(w, b.root);
  if (!c) return;
  served::SnapshotEntry e = c->store().TakeSnapshot(b.name);
  json::Object o;
  if (!e.found) {
    o.Set("snapshot", json::Value());
  } else {
    json::Object s;
    s.Set("html", e.HTML ? json::Value(*e.HTML) : json::Value());
    if (e.UserDrivenSet) s.Set("userDriven", e.UserDriven);
    o.Set("snapshot", json::Value(std::move(s)));
  }
  WriteControlJSON(w, 200, json::Value(std::move(o)));
}

void ControlAPI::ServeRead(http::ResponseWriter& w, http::Request& r) {
  auto c = Root(w, r.QueryValue("root"));
  if (!c) return;
  const std::string name = r.QueryValue("name");
  auto path = c->registry()->ResolveWrite(name);
  if (!path) return WritePathError(w, path.error());
  served::HeldLock held = served::PackagePathLocks().Lock(*path);
  auto snap = ReadSnapshot(c->base_dir(), name, *path);
  held.Release();
  if (!snap) return WriteError(w, 500, snap.error().message());
  WriteControlJSON(w, 200, *snap);
}

void ControlAPI::ServeDurable(http::ResponseWriter& w, http::Request& r) {
  DurableBody b;
  if (!Decode(w, r, &b)) return;
  auto c = Root(w, b.root);
  if (!c) return;
  auto path = c->registry()->ResolveWrite(b.name);
  if (!path) return WritePathError(w, path.error());
  served::HeldLock held = served::PackagePathLocks().Lock(*path);
  auto file = commits::ReadFile(*path);
  if (!file) return WriteError(w, 500, file.error().message());
  if (!*file || (*file)->Checksum != b.checksum) {
    json::Object o;
    o.Set("changed", true);
    o.Set("checksum", *file ? json::Value((*file)->Checksum) : json::Value());
    return WriteControlJSON(w, 200, json::Value(std::move(o)));
  }
  if (auto st = SyncFile(*path); !st) return WriteError(w, 500, st.error().message());
  std::string state_dir;
  if (commits::IsPageDocument(b.name)) {
    auto state = served::PageStatePath(c->base_dir(), b.name);
    if (!state) return WriteError(w, 500, state.error().message());
    if (::access(state->c_str(), F_OK) == 0) {
      if (auto st = SyncFile(*state); !st) return WriteError(w, 500, st.error().message());
      state_dir = served::UpathDir(*state);
    }
  }
  if (auto st = SyncDurableDir(served::UpathDir(*path)); !st) return WriteError(w, 500, st.error().message());
  if (!state_dir.empty())
    if (auto st = SyncDurableDir(state_dir); !st) return WriteError(w, 500, st.error().message());
  json::Object o;
  o.Set("durable", true);
  o.Set("checksum", (*file)->Checksum);
  WriteControlJSON(w, 200, json::Value(std::move(o)));
}

void ControlAPI::ServeOp(http::ResponseWriter& w, std::string_view id) {
  auto rec = host_ ? host_->events().LookupOp(std::string(id)) : std::nullopt;
  if (!rec) {
    json::Object o;
    o.Set("state", "unknown");
    return WriteControlJSON(w, 200, json::Value(std::move(o)));
  }
  // The recorded answer goes out byte for byte, so the object is assembled
  // as text.
  std::string out = "{\"state\":" + json::Quoted(rec->state, true);
  if (!rec->checksum.empty()) out += ",\"checksum\":" + json::Quoted(rec->checksum, true);
  if (!rec->cursor.empty()) out += ",\"cursor\":" + json::Quoted(rec->cursor, true);
  const bool answered = rec->answer && rec->answer->size() > 0;
  if (answered) out += ",\"answer\":";
  const size_t length = out.size() + (answered ? rec->answer->size() : 0) + 1;
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Content-Length", std::to_string(length));
  w.WriteHeader(200);
  if (!w.Write(out)) return;
  if (answered && !rec->answer->WriteTo(w)) return;
  (void)w.Write("}");
}

}  // namespace fernwick::servedcontrol
