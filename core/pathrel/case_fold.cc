#include "core/pathrel/case_fold.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/random.h>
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

// Devices whose answer is kept; the table starts over when it is full.
constexpr size_t kMaxDevices = 256;

bool ProbedHomeFlag() {
  static std::once_flag once;
  static bool flag = true;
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

std::string SwapCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool HasAsciiLetter(std::string_view s) {
  for (char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return false;
}

// The answer for folder from one of its own entries, without writing; none
// when no entry has a letter or a lookup fails.
std::optional<bool> ProbeByEntry(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return std::nullopt;
  std::string name;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == ".." || !HasAsciiLetter(n)) continue;
    name = std::string(n);
    break;
  }
  ::closedir(d);
  if (name.empty()) return std::nullopt;
  struct stat a {}, b {};
  if (::lstat(fp::Join(folder, name).c_str(), &a) != 0) return std::nullopt;
  if (::lstat(fp::Join(folder, SwapCase(name)).c_str(), &b) != 0) {
    if (errno == ENOENT) return false;
    return std::nullopt;
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
  static std::mutex mu;
  static std::map<dev_t, bool> known;
  {
    std::lock_guard lk(mu);
    auto it = known.find(st.st_dev);
    if (it != known.end()) return it->second;
  }
  std::optional<bool> flag = ProbeByEntry(folder);
  if (!flag) {
    auto probe = ProbeCaseInsensitiveDir(folder);
    flag = probe ? *probe : false;
  }
  std::lock_guard lk(mu);
  if (known.size() >= kMaxDevices) known.clear();
  known[st.st_dev] = *flag;
  return *flag;
}

void SetCaseInsensitiveForTesting(int forced) { forced_case.store(forced); }

base::Result<bool> ProbeCaseInsensitiveDir(const std::string& folder) {
  std::string name;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    uint64_t n = 0;
    if (getrandom(&n, sizeof n, 0) != sizeof n) n = static_cast<uint64_t>(getpid()) * 7919u + attempt;
    name = fmt::format(".fernwick-CaseProbe-{}", n % 10000000000ull);
    fd = ::open(fp::Join(folder, name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return base::FailErrno("probe " + folder, errno);
  }
  if (fd < 0) return base::FailErrno("probe " + folder, EEXIST);
  ::close(fd);
  std::string path = fp::Join(folder, name);
  struct Remover {
    std::string p;
    ~Remover() { ::unlink(p.c_str()); }
  } remover{path};
  struct stat a {}, b {};
  if (::stat(path.c_str(), &a) != 0) return base::FailErrno("stat " + path, errno);
  std::string swapped = fp::Join(folder, SwapCase(name));
  if (::stat(swapped.c_str(), &b) != 0) {
    if (errno == ENOENT) return false;
    return base::FailErrno("stat " + swapped, errno);
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace fernwick::pathrel
