#include "core/system/paths/case_fold.h"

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
