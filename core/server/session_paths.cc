#include "core/server/session_paths.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "core/logging/quote.h"
#include "lib/base/dirs.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"

namespace fernwick::server::session {
namespace fp = base::filepath;

base::Error ErrRevoked() { return base::Error(std::string(kRevokedText), kCodeRevoked); }
base::Error ErrServedFolder() { return base::Error(std::string(kServedFolderText), kCodeServedFolder); }
base::Error ErrOutsideHome() { return base::Error(std::string(kOutsideHomeText), kCodeOutsideHome); }
base::Error ErrNotExist() { return base::Error(std::string(kNotExistText), base::kNotExist, ENOENT); }

std::string Q(std::string_view s) { return logging::Quote(s); }

namespace {

std::atomic<int> forced_case{-1};

bool ProbedCaseFlag() {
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

}  // namespace

bool HomeCaseInsensitive() {
  int f = forced_case.load();
  if (f >= 0) return f == 1;
  return ProbedCaseFlag();
}

void SetCaseInsensitiveForTesting(int forced) { forced_case.store(forced); }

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

std::pair<std::string, bool> ContainWithinHome(std::string_view root, std::string_view path) {
  std::string prefix = std::string(root) + "/";
  if (path.size() < prefix.size()) return {"", false};
  std::string_view head = path.substr(0, prefix.size());
  bool match = HomeCaseInsensitive() ? FoldCase(head) == FoldCase(prefix) : head == prefix;
  if (!match) return {"", false};
  return {prefix + std::string(path.substr(prefix.size())), true};
}

bool SamePath(std::string_view a, std::string_view b) {
  std::string ca = fp::Clean(a), cb = fp::Clean(b);
  if (HomeCaseInsensitive()) return FoldCase(ca) == FoldCase(cb);
  return ca == cb;
}

bool EqualOrUnder(std::string_view path, std::string_view root) {
  std::string p = fp::Clean(path), r = fp::Clean(root);
  if (HomeCaseInsensitive()) {
    p = FoldCase(p);
    r = FoldCase(r);
  }
  if (p == r) return true;
  return p.starts_with(r + "/");
}

bool SamePathComponent(std::string_view a, std::string_view b) {
  if (HomeCaseInsensitive()) return FoldCase(a) == FoldCase(b);
  return a == b;
}

bool HasHiddenComponent(std::string_view root, std::string_view path) {
  auto rel = fp::Rel(root, path);
  if (!rel) return true;
  for (const auto& part : base::Split(*rel, "/"))
    if (!part.empty() && part[0] == '.') return true;
  return false;
}

std::string NormalizeHome(std::string_view folder) {
  auto resolved = fp::EvalSymlinks(folder);
  if (!resolved) return fp::Clean(folder);
  return fp::Clean(*resolved);
}

base::Result<std::string> ResolveAndValidate(std::string_view path, std::string_view home) {
  auto resolved = fp::EvalSymlinks(path);
  if (!resolved) return base::FailWrap(fmt::format("cannot resolve path {}", Q(path)), resolved.error());
  std::string cleaned = fp::Clean(*resolved);
  auto [inside, ok] = ContainWithinHome(home, cleaned);
  if (!ok) return base::FailWrap(fmt::format("path {} is outside home directory", Q(cleaned)), ErrOutsideHome());
  return inside;
}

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

base::Result<std::string> GenerateToken() {
  std::string bytes(32, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::FailWrap("cannot generate token", base::Error::FromErrno("getrandom", errno));
    }
    got += static_cast<size_t>(n);
  }
  return base::Base64RawURLEncode(bytes);
}

bool WellFormedToken(std::string_view text) {
  auto raw = base::Base64RawURLDecode(text);
  if (!raw || raw->size() != 32) return false;
  return base::Base64RawURLEncode(*raw) == text;
}

}  // namespace fernwick::server::session
