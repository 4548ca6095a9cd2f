#include "core/agents/git_read/bounded_odb.h"

#include <git2/sys/odb_backend.h>

#include <cerrno>
#include <string>

#include "core/agents/git_read/errors.h"
#include "lib/base/file_util.h"

namespace fernwick::gitread {

namespace {

// Wraps one of libgit2's own backends; the first member is the backend
// libgit2 sees, so a pointer to it is a pointer to the whole.
struct Capped {
  git_odb_backend parent;
  git_odb_backend* inner;
  std::string loose_dir;  // the objects folder, for loose objects; empty for packs
};

git_odb_backend* InnerOf(git_odb_backend* b) { return reinterpret_cast<Capped*>(b)->inner; }

int RefuseLarge() {
  git_error_set_str(GIT_ERROR_ODB, ErrTooLarge().message().c_str());
  return GIT_EBUFS;
}

// A loose object's file must be a regular file: libgit2 would open a pipe
// or a device there and wait on it.
int RefuseOddLoose(git_odb_backend* b, const git_oid* id) {
  const std::string& dir = reinterpret_cast<Capped*>(b)->loose_dir;
  if (dir.empty()) return 0;
  const std::string hex = Hex(*id);
  const std::string path = dir + "/" + hex.substr(0, 2) + "/" + hex.substr(2);
  auto info = base::Stat(path);
  if (!info || info->is_regular) return 0;  // missing: the backend reports it
  git_error_set_str(GIT_ERROR_ODB, Wrapped(base::Error::FromErrno("open " + path, EACCES)).message().c_str());
  return GIT_ERROR;
}

int CappedReadHeader(size_t* len, git_object_t* type, git_odb_backend* b, const git_oid* id) {
  git_odb_backend* in = InnerOf(b);
  if (int rc = RefuseOddLoose(b, id); rc < 0) return rc;
  return in->read_header(len, type, in, id);
}

int CappedRead(void** data, size_t* len, git_object_t* type, git_odb_backend* b, const git_oid* id) {
  git_odb_backend* in = InnerOf(b);
  if (int rc = RefuseOddLoose(b, id); rc < 0) return rc;
  size_t size = 0;
  git_object_t kind = GIT_OBJECT_INVALID;
  if (int rc = in->read_header(&size, &kind, in, id); rc < 0) return rc;
  if (size > kObjectLimit) return RefuseLarge();
  return in->read(data, len, type, in, id);
}

int CappedReadPrefix(git_oid* out, void** data, size_t* len, git_object_t* type, git_odb_backend* b,
                     const git_oid* short_id, size_t short_len) {
  git_odb_backend* in = InnerOf(b);
  git_oid full;
  if (int rc = in->exists_prefix(&full, in, short_id, short_len); rc < 0) return rc;
  if (int rc = RefuseOddLoose(b, &full); rc < 0) return rc;
  size_t size = 0;
  git_object_t kind = GIT_OBJECT_INVALID;
  if (int rc = in->read_header(&size, &kind, in, &full); rc < 0) return rc;
  if (size > kObjectLimit) return RefuseLarge();
  git_oid_cpy(out, &full);
  return in->read(data, len, type, in, &full);
}

int CappedExists(git_odb_backend* b, const git_oid* id) {
  git_odb_backend* in = InnerOf(b);
  return in->exists(in, id);
}

int CappedExistsPrefix(git_oid* out, git_odb_backend* b, const git_oid* short_id, size_t len) {
  git_odb_backend* in = InnerOf(b);
  return in->exists_prefix(out, in, short_id, len);
}

int CappedRefresh(git_odb_backend* b) {
  git_odb_backend* in = InnerOf(b);
  return in->refresh ? in->refresh(in) : 0;
}

int CappedForeach(git_odb_backend* b, git_odb_foreach_cb cb, void* payload) {
  git_odb_backend* in = InnerOf(b);
  return in->foreach ? in->foreach(in, cb, payload) : GIT_ERROR;
}

void CappedFree(git_odb_backend* b) {
  auto* c = reinterpret_cast<Capped*>(b);
  c->inner->free(c->inner);
  delete c;
}

// Takes inner over; on success libgit2's odb owns the wrapper.
int AddCapped(git_odb* odb, git_odb_backend* inner, int priority, std::string loose_dir) {
  auto* c = new Capped{};
  c->loose_dir = std::move(loose_dir);
  git_odb_init_backend(&c->parent, GIT_ODB_BACKEND_VERSION);
  c->inner = inner;
  c->parent.read = CappedRead;
  c->parent.read_prefix = CappedReadPrefix;
  c->parent.read_header = CappedReadHeader;
  c->parent.exists = CappedExists;
  c->parent.exists_prefix = CappedExistsPrefix;
  c->parent.refresh = CappedRefresh;
  c->parent.foreach = CappedForeach;
  c->parent.free = CappedFree;
  int rc = git_odb_add_backend(odb, &c->parent, priority);
  if (rc < 0) CappedFree(&c->parent);
  return rc;
}

}  // namespace

base::Result<GitPtr<git_odb>> OpenBoundedOdb(const std::string& objects_dir) {
  git_odb* raw = nullptr;
  TRY(GitCheck(git_odb_new(&raw)));
  GitPtr<git_odb> odb(raw);
  // libgit2's own order: packs (priority 2) before loose objects (1).
  git_odb_backend* loose = nullptr;
  TRY(GitCheck(git_odb_backend_loose(&loose, objects_dir.c_str(), -1, 0, 0, 0)));
  TRY(GitCheck(AddCapped(odb.get(), loose, 1, objects_dir)));
  git_odb_backend* packs = nullptr;
  TRY(GitCheck(git_odb_backend_pack(&packs, objects_dir.c_str())));
  TRY(GitCheck(AddCapped(odb.get(), packs, 2, "")));
  return odb;
}

}  // namespace fernwick::gitread
