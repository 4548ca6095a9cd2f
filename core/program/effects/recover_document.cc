#include "core/program/effects/recover_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/shell/planner/facts.h"
#include "core/shell/state/core_state.h"
#include "core/program/trusted/open.h"
#include "core/program/front/effect_support.h"
#include "core/system/paths/path_rules.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::host {

namespace fp = base::filepath;
using hoststate::App;

namespace {

constexpr std::string_view kDestination = "destination";

// Whether path lies inside a served folder of the facts.
bool InServedFolder(App& a, const std::string& path) {
  for (const appcore::FolderFact& f : a.rt->core->Facts().folders) {
    if (f.served && !f.path.empty() && pathrel::EqualOrUnder(path, f.path) && path != f.path) return true;
  }
  return false;
}

// The lower-cased extension of the last path element, from its last ".".
std::string Extension(const std::string& path) {
  std::string base = fp::Base(path);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? "" : base::ToLower(base.substr(dot));
}

// Writes bytes to the new file fd, syncs and closes it; the first error.
base::Status WriteAll(int fd, std::string_view bytes) {
  base::Status st = base::Ok();
  if (::fchmod(fd, 0644) != 0) st = base::FailErrno("chmod", errno);
  for (size_t off = 0; st && off < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      st = base::FailErrno("write", errno);
      break;
    }
    off += static_cast<size_t>(n);
  }
  if (st && ::fsync(fd) != 0) st = base::FailErrno("fsync", errno);
  if (::close(fd) != 0 && st) st = base::FailErrno("close", errno);
  return st;
}

}  // namespace

std::optional<shellapi::Refusal> RecoverDocument(const EffectCall& c) {
  App& a = c.a;
  const std::string& id = c.e.document_id;
  auto entry = a.rt->core ? a.rt->core->Document(id) : std::nullopt;
  if (!entry) return EffectRefusal(a, "no-such-document", id);
  const std::string last = entry->path;

  // A regular file at the last path: nothing to recover.
  struct stat st;
  if (::lstat(last.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return EffectRefusal(a, "not-allowed-now", id);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    a.Logf("Could not check the recovered document {}: {}", last, base::Error::FromErrno("lstat", errno).message());
    return EffectRefusal(a, "failed");
  }
  if (InServedFolder(a, last)) return EffectRefusal(a, "not-allowed-now", id);

  if (c.e.path.empty() || c.e.path[0] != '/') return EffectRefusal(a, "bad-arguments", "", std::string(kDestination));
  const std::string cleaned = fp::Clean(c.e.path);
  const std::string ext = Extension(cleaned);
  if (ext != ".html" && ext != ".fernwick") return EffectRefusal(a, "bad-arguments", "", std::string(kDestination));
  auto folder = fp::EvalSymlinks(fp::Dir(cleaned));
  if (!folder) {
    a.Logf("Could not resolve the folder for {}: {}", cleaned, folder.error().message());
    return EffectRefusal(a, "failed");
  }
  auto [dest, inside] = pathrel::ContainWithinHome(a.rt->home, fp::Join(fp::Clean(*folder), fp::Base(cleaned)));
  if (!inside) return EffectRefusal(a, "file-outside-home", "", std::string(kDestination));

  if (!a.rt->versions) return EffectRefusal(a, "not-allowed-now", id);
  auto newest = a.rt->versions->Newest(last);
  if (!newest) {
    if (newest.error().Is(versions::kCodeNoHistory) || newest.error().Is(base::kNotExist)) {
      return EffectRefusal(a, "not-allowed-now", id);
    }
    a.Logf("Could not read the newest version of {}: {}", last, newest.error().message());
    return EffectRefusal(a, "failed");
  }

  int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return EffectRefusal(a, "destination-exists", "", std::string(kDestination));
    a.Logf("Could not create the recovered file {}: {}", dest, base::Error::FromErrno("open", errno).message());
    return EffectRefusal(a, "failed");
  }
  if (auto written = WriteAll(fd, newest->bytes); !written) {
    ::unlink(dest.c_str());
    a.Logf("Could not write the recovered file {}: {}", dest, written.error().message());
    return EffectRefusal(a, "failed");
  }
  if (auto moved = a.rt->versions->RebindTo(newest->key, newest->bytes, dest); !moved) {
    ::unlink(dest.c_str());
    a.Logf("Could not move the history of {} to {}: {}", last, dest, moved.error().message());
    return EffectRefusal(a, "failed");
  }
  if (auto rebound = a.rt->core->RebindRecent(last, dest); !rebound) {
    if (versions::Key(dest, newest->bytes) != newest->key) {
      if (auto back = a.rt->versions->RebindTo(versions::Key(dest, newest->bytes), newest->bytes, last); !back) {
        a.Logf("Could not move the history of {} back: {}", dest, back.error().message());
      }
    }
    ::unlink(dest.c_str());
    a.Logf("Could not record the recovered document at {}: {}", dest, rebound.error().message());
    return EffectRefusal(a, "failed");
  }
  if (auto refused = flows::OpenPath(a, dest)) return EffectRefusal(a, *refused);
  return std::nullopt;
}

}  // namespace fernwick::host
