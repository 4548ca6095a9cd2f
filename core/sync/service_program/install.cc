#include "core/sync/service_program/install.h"

#include <charconv>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "lib/archive/archive_table.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"

namespace fernwick::servicerun {

namespace {

namespace fp = base::filepath;

constexpr std::string_view kMark = ".complete";
constexpr std::string_view kExtractPrefix = ".extract-";
constexpr auto kExtractAge = std::chrono::minutes(10);

std::mutex& InstallMu() {
  static std::mutex mu;
  return mu;
}

struct Sum {
  std::string digest;
  uint64_t size = 0;
};

base::Result<Sum> ParseChecksum(std::string_view line) {
  std::vector<std::string> f = base::Fields(line);
  if (f.size() != 2 || f[0].size() != 64) return base::Fail("service: malformed bundled checksum");
  Sum s;
  s.digest = f[0];
  auto [end, ec] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), s.size);
  if (ec != std::errc() || end != f[1].data() + f[1].size() || s.size == 0) {
    return base::Fail("service: malformed bundled size");
  }
  return s;
}

std::vector<std::string> CommandOf(const std::string& dir) {
  return {fp::Join(dir, "node"), fp::Join(fp::Join(dir, "app"), "main.cjs")};
}

bool Complete(const std::string& dir, const std::string& digest) {
  auto mark = base::ReadFile(fp::Join(dir, std::string(kMark)));
  return mark && base::TrimSpace(*mark) == digest && base::Exists(fp::Join(dir, "node"));
}

void Prune(const std::string& root, const std::string& keep, bool keep_others) {
  auto entries = base::ListDir(root);
  if (!entries) return;
  const auto cutoff = std::chrono::system_clock::now() - kExtractAge;
  for (const base::DirEntry& e : *entries) {
    if (!e.is_dir || e.name == keep) continue;
    const std::string path = fp::Join(root, e.name);
    if (e.name.starts_with(kExtractPrefix)) {
      // A younger one may still be filled by another unpacking.
      auto info = base::Lstat(path);
      if (info && info->mtime <= cutoff) (void)base::RemoveAll(path);
      continue;
    }
    if (!keep_others) (void)base::RemoveAll(path);
  }
}

// The entry name as it must land, or the unsafe-path error; "" to skip.
base::Result<std::string> EntryPath(std::string_view stored) {
  std::string_view name = stored;
  if (name.starts_with("./")) name.remove_prefix(2);
  std::string clean = fp::Clean(name);
  if (clean == "." || (name.empty() && clean.empty())) return std::string();
  if (clean.starts_with("/") || clean == ".." || clean.starts_with("../") ||
      clean.find('\\') != std::string::npos) {
    return base::Fail(fmt::format("unsafe path {}", base::Quote(stored)));
  }
  return clean;
}

char TypeLetter(unsigned type) {
  switch (type) {
    case AE_IFLNK: return '2';
    case AE_IFCHR: return '3';
    case AE_IFBLK: return '4';
    case AE_IFIFO: return '6';
    case AE_IFSOCK: return 's';
    default: return '?';
  }
}

base::Status Extract(std::string_view bytes, const std::string& target) {
  const libarchive::ArchiveTable& ar = *TRY(libarchive::Archive());
  TRY(base::MkdirAll(target, 0700));
  struct archive* a = ar.read_new();
  if (a == nullptr) return base::Fail("cannot read the archive: out of memory");
  struct Closer {
    const libarchive::ArchiveTable& ar;
    struct archive* a;
    ~Closer() { ar.read_free(a); }
  } closer{ar, a};
  auto fail = [&] { return base::Fail(ar.error_string(a) ? ar.error_string(a) : "archive read error"); };
  ar.read_support_filter_gzip(a);
  ar.read_support_format_tar(a);
  if (ar.read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) return fail();
  std::string data;
  for (;;) {
    struct archive_entry* e = nullptr;
    const int r = ar.read_next_header(a, &e);
    if (r == ARCHIVE_EOF) return base::Ok();
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail();
    const char* raw = ar.entry_pathname(e);
    const std::string stored = raw ? raw : "";
    const std::string rel = TRY(EntryPath(stored));
    if (rel.empty()) continue;
    const std::string path = fp::Join(target, rel);
    const unsigned type = ar.entry_filetype(e);
    if (ar.entry_hardlink(e) != nullptr) {
      return base::Fail(fmt::format("unsupported entry {} (type 1)", base::Quote(stored)));
    }
    if (type == AE_IFDIR) {
      TRY(base::MkdirAll(path, 0755));
      continue;
    }
    if (type != AE_IFREG) {
      return base::Fail(fmt::format("unsupported entry {} (type {})", base::Quote(stored), TypeLetter(type)));
    }
    TRY(base::MkdirAll(fp::Dir(path), 0755));
    data.clear();
    char buf[64 * 1024];
    for (;;) {
      const la_ssize_t n = ar.read_data(a, buf, sizeof buf);
      if (n < 0) return fail();
      if (n == 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    const mode_t mode = (ar.entry_perm(e) & 0111) != 0 ? 0755 : 0644;
    TRY(base::WriteFile(path, data, mode));
    TRY(base::Chmod(path, mode));  // whatever the umask took away
  }
}

}  // namespace

base::Result<std::vector<std::string>> Install(const Bundle& b, const std::string& root, bool keep_others) {
  if (b.archive.empty()) return base::Fail("service: this build carries no service program");
  const Sum sum = TRY(ParseChecksum(b.checksum));
  std::lock_guard lk(InstallMu());
  const std::string version = sum.digest.substr(0, 16);
  const std::string dir = fp::Join(root, version);
  if (Complete(dir, sum.digest)) {
    Prune(root, version, keep_others);
    return CommandOf(dir);
  }
  if (b.archive.size() != sum.size || base::Sha256Hex(b.archive) != sum.digest) {
    return base::Fail("service: bundled program does not match its checksum");
  }
  if (!base::IsDir(root)) TRY(base::MkdirAll(root, 0700));
  const std::string extract = fp::Join(root, std::string(kExtractPrefix) + base::RandomHex(6));
  struct Sweep {
    const std::string& path;
    ~Sweep() { (void)base::RemoveAll(path); }
  } sweep{extract};
  if (auto st = Extract(b.archive, extract); !st) {
    return base::Fail(fmt::format("service: extracting the bundled program: {}", st.error().message()));
  }
  TRY(base::Chmod(extract, 0700));
  if (!base::Exists(fp::Join(extract, "node"))) return base::Fail("service: the bundled program has no node");
  if (!base::Exists(fp::Join(fp::Join(extract, "app"), "main.cjs"))) {
    return base::Fail("service: the bundled program has no app/main.cjs");
  }
  TRY(base::WriteFile(fp::Join(extract, std::string(kMark)), sum.digest + "\n", 0600));
  (void)base::RemoveAll(dir);
  if (auto st = base::Rename(extract, dir); !st && !Complete(dir, sum.digest)) return std::unexpected(st.error());
  Prune(root, version, keep_others);
  return CommandOf(dir);
}

void PruneOthers(const Bundle& b, const std::string& root) {
  if (b.archive.empty()) return;
  auto sum = ParseChecksum(b.checksum);
  if (!sum) return;
  std::lock_guard lk(InstallMu());
  Prune(root, sum->digest.substr(0, 16), false);
}

}  // namespace fernwick::servicerun
