#include "core/system/paths/case_fold.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>

#include "lib/base/dirs.h"
#include "lib/base/filepath.h"
#include "lib/base/utf8.h"

namespace fernwick::pathrel {
namespace fp = base::filepath;

namespace {

std::atomic<int> forced_case{-1};

// Folders whose answer is kept; the table starts over when it is full.
constexpr size_t kMaxFolders = 1024;

bool ProbedHomeFlag() {
  static std::once_flag once;
  static bool flag = false;
  std::call_once(once, [] {
    auto home = base::HomeDir();
    if (!home || home->empty()) return;
    auto probe = ProbeCaseInsensitiveDir(*home);
    if (probe) flag = *probe;
  });
  return flag;
}

locale_t UTF8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

// Volumes by their statfs type.
constexpr uint64_t kVfatMagic = 0x4d44;
constexpr uint64_t kExfatMagic = 0x2011BAB0;
constexpr uint64_t kHfsPlusMagic = 0x482b;
constexpr uint64_t kExt4Magic = 0xEF53;
constexpr uint64_t kTmpfsMagic = 0x01021994;
constexpr uint64_t kXfsMagic = 0x58465342;
constexpr uint64_t kBtrfsMagic = 0x9123683E;
constexpr uint64_t kF2fsMagic = 0xF2F52010;
constexpr uint64_t kOverlayMagic = 0x794c7630;
// Names of a folder looked up at most when its volume does not tell.
constexpr int kEntriesLooked = 64;

std::string SwapCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string FoldCase(std::string_view s) {
  locale_t loc = UTF8Locale();
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    base::DecodedRune d = base::DecodeRune(s);
    if (d.rune == base::kRuneError && d.size <= 1) {
      out.push_back(s[0]);
      s.remove_prefix(1);
      continue;
    }
    char32_t r = d.rune;
    if (r < 0x80) {
      if (r >= 'A' && r <= 'Z') r = r - 'A' + 'a';
    } else if (loc != static_cast<locale_t>(0)) {
      r = static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), loc));
    }
    base::AppendRune(out, r);
    s.remove_prefix(d.size);
  }
  return out;
}

bool HomeCaseInsensitive() {
  int f = forced_case.load();
  if (f >= 0) return f == 1;
  return ProbedHomeFlag();
}

bool CaseInsensitiveAt(std::string_view path) {
  int f = forced_case.load();
  if (f >= 0) return f == 1;
  std::string folder = fp::Dir(fp::Clean(path));
  struct stat st {};
  while (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::string up = fp::Dir(folder);
    if (up == folder) return false;
    folder = up;
  }
  // Case folding is a property of each folder (ext4 sets it per folder),
  // so the answer is kept per folder, by its identity.
  static std::mutex mu;
  static std::map<std::pair<dev_t, ino_t>, bool> known;
  const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
  {
    std::lock_guard lk(mu);
    auto it = known.find(key);
    if (it != known.end()) return it->second;
  }
  auto probe = ProbeCaseInsensitiveDir(folder);
  const bool flag = probe ? *probe : false;
  std::lock_guard lk(mu);
  if (known.size() >= kMaxFolders) known.clear();
  known[key] = flag;
  return flag;
}

void SetCaseInsensitiveForTesting(int forced) { forced_case.store(forced); }

base::Result<bool> ProbeCaseInsensitiveDir(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::FailErrno("probe " + folder, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The folder's own flag, where its volume folds case folder by folder.
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0) return true;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return base::FailErrno("probe " + folder, errno);
  switch (static_cast<uint64_t>(fs.f_type)) {
    case kVfatMagic:
    case kExfatMagic:
    case kHfsPlusMagic:
      return true;  // these volumes always ignore case
    case kExt4Magic:
    case kTmpfsMagic:
    case kXfsMagic:
    case kBtrfsMagic:
    case kF2fsMagic:
    case kOverlayMagic:
      return false;  // these never do, but for the flag above
    default:
      break;
  }
  return NamesShowCaseIgnored(folder);
}

base::Result<bool> NamesShowCaseIgnored(const std::string& folder) {
  // Only a name that is its file's one name answers (a hard link of another
  // case would look alike); a folder is never linked.
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return base::FailErrno("probe " + folder, errno);
  const int fd = ::dirfd(d);
  struct DirCloser {
    DIR* d;
    ~DirCloser() { ::closedir(d); }
  } dir_closer{d};
  for (int looked = 0; looked < kEntriesLooked;) {
    dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::string name = e->d_name;
    const std::string swapped = SwapCase(name);
    if (swapped == name) continue;
    ++looked;
    struct stat a {}, b {};
    if (::fstatat(fd, name.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (::fstatat(fd, swapped.c_str(), &b, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return false;
      continue;
    }
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;  // two files: case counts
    if (S_ISDIR(a.st_mode) || a.st_nlink == 1) return true;
  }
  return false;  // nothing tells: case counts
}

}  // namespace fernwick::pathrel
