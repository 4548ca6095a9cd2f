#include "core/history/atomic_save/spare_temps.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "lib/base/opened_file.h"

namespace fernwick::docwrite {
namespace {

// A kept file with more names than this is not looked through.
constexpr ssize_t kMaxAttrNames = 4096;

// Removes the file at path while it is the one identified by id.
void RemoveIfAsKept(const std::string& path, const base::FileIdentity& id) {
  if (base::RegularFileIdentity(path) == id) ::unlink(path.c_str());
}

// Whether a file's extended attributes, as list(buffer, size) lists them
// (flistxattr, llistxattr), are only security labels (which every new file
// gets alike).
template <typename List>
bool OnlySecurityLabelsListed(const List& list) {
  const ssize_t size = list(nullptr, 0);
  if (size == 0) return true;
  if (size < 0) return errno == ENOTSUP;
  if (size > kMaxAttrNames) return false;
  std::string names(static_cast<size_t>(size), '\0');
  const ssize_t got = list(names.data(), names.size());
  if (got < 0) return false;
  names.resize(static_cast<size_t>(got));
  std::string_view rest = names;
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    const std::string_view name = rest.substr(0, end);
    if (!name.empty() && !name.starts_with("security.")) return false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

bool OnlySecurityLabels(int fd) {
  return OnlySecurityLabelsListed([fd](char* names, size_t size) { return ::flistxattr(fd, names, size); });
}

bool OnlySecurityLabelsAt(const std::string& path) {
  return OnlySecurityLabelsListed(
      [&path](char* names, size_t size) { return ::llistxattr(path.c_str(), names, size); });
}

// Whether no other open file refers to fd's file: a write lease can be had
// only then. It is let go at once. (A lease broken meanwhile would be told
// with SIGURG, which is ignored unless handled, not the default SIGIO.)
bool OpenNowhereElse(int fd) {
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return false;
  (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  return true;
}

}  // namespace

SpareTemps::~SpareTemps() { Clear(); }

void SpareTemps::Clear() {
  std::deque<Entry> out;
  {
    std::lock_guard<std::mutex> l(mu_);
    out.swap(entries_);
  }
  for (const Entry& e : out) RemoveIfAsKept(e.path, e.id);
}

void SpareTemps::Close() {
  {
    std::lock_guard<std::mutex> l(mu_);
    closed_ = true;
  }
  Clear();
}

void RemoveSwappedOut(const std::string& swapped_out) {
  if (auto file = base::OpenedFile::Open(swapped_out)) {
    if (auto facts = file->Facts(); facts && facts->regular && facts->links > 1) file->DropCache();
  }
  ::unlink(swapped_out.c_str());
}

bool SpareTemps::Keep(const std::string& target, const std::string& swapped_out, const KnownBytes* known) {
  struct stat st {};
  if (::lstat(swapped_out.c_str(), &st) != 0) return false;
  const base::FileIdentity id = base::FileIdentityOf(st);
  // (Whatever else a swap took out is only unlinked, never opened.)
  if (!S_ISREG(st.st_mode)) {
    ::unlink(swapped_out.c_str());
    return false;
  }
  // (One that could never be written over goes now, while whoever still
  // holds it open, not the next save, lets go of its blocks.)
  if (st.st_nlink != 1 || st.st_uid != ::geteuid() || st.st_size > kSpareTempBytes ||
      !OnlySecurityLabelsAt(swapped_out)) {
    RemoveSwappedOut(swapped_out);
    return false;
  }
  std::vector<Entry> out;
  bool kept = false;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->target == target) {
        out.push_back(std::move(*it));
        entries_.erase(it);
        break;
      }
    }
    base::SharedBytes bytes;
    if (known && base::UnwrittenSince(known->id, id) && known->bytes.size() == static_cast<size_t>(st.st_size))
      bytes = known->bytes;
    if (closed_) {
      out.push_back(Entry{target, swapped_out, id, {}});
    } else {
      entries_.push_back(Entry{target, swapped_out, id, std::move(bytes)});
      kept = true;
    }
    int64_t held = 0;
    for (const Entry& e : entries_) held += e.id.size;
    while (entries_.size() > kSpareTempEntries || held > kSpareTempBytes) {
      held -= entries_.front().id.size;
      out.push_back(std::move(entries_.front()));
      entries_.pop_front();
    }
    // The newest spares keep their bytes, up to the bound.
    int64_t known_bytes = 0;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      const auto n = static_cast<int64_t>(it->held.size());
      if (known_bytes + n > kSpareHeldBytes) it->held = base::SharedBytes();
      else known_bytes += n;
    }
  }
  for (const Entry& e : out) {
    if (e.path == swapped_out) kept = false;
    RemoveIfAsKept(e.path, e.id);
  }
  return kept;
}

std::optional<std::pair<std::string, int>> SpareTemps::Take(const std::string& target, base::SharedBytes* held) {
  if (held) *held = base::SharedBytes();
  std::optional<Entry> found;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->target == target) {
        found = std::move(*it);
        entries_.erase(it);
        break;
      }
    }
  }
  if (!found) return std::nullopt;
  // (Not blocking: an open that would wait for someone else's lease fails.)
  const int fd = ::open(found->path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    RemoveIfAsKept(found->path, found->id);
    return std::nullopt;
  }
  struct stat st {};
  const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && base::FileIdentityOf(st) == found->id &&
                      st.st_nlink == 1 && st.st_uid == ::geteuid() && OnlySecurityLabels(fd) && OpenNowhereElse(fd);
  if (!usable) {
    ::close(fd);
    RemoveIfAsKept(found->path, found->id);
    return std::nullopt;
  }
  if (held) *held = std::move(found->held);
  return std::pair<std::string, int>(std::move(found->path), fd);
}

size_t SpareTemps::Count() {
  std::lock_guard<std::mutex> l(mu_);
  return entries_.size();
}

}  // namespace fernwick::docwrite
