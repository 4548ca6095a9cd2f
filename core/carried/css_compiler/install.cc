#include "core/carried/css_compiler/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <utility>
#include <mutex>

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::tailwind {

namespace fp = base::filepath;

namespace {

constexpr std::string_view kTempPrefix = ".tailwindcss-";
constexpr auto kStaleAfter = std::chrono::minutes(10);

std::mutex install_mu;
std::string remembered;  // guarded by install_mu

// Closes a descriptor and removes a temporary file on every way out.
struct TempFile {
  std::string path;
  int fd = -1;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

base::Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(base::Error::FromErrno("tailwind: write", errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

// Expands gz into fd, at most limit bytes, hashing what it writes; the
// number of bytes written.
base::Result<int64_t> Expand(std::string_view gz, int fd, int64_t limit, base::Sha256Hasher& hash) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return base::Fail("tailwind: gzip: cannot start the reader");
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string buf(256 << 10, '\0');
  int64_t written = 0;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) return base::Fail(fmt::format("tailwind: gzip: {}", z.msg ? z.msg : "bad data"));
    size_t n = buf.size() - z.avail_out;
    if (written + static_cast<int64_t>(n) > limit) n = static_cast<size_t>(limit - written);
    std::string_view chunk(buf.data(), n);
    hash.Update(chunk);
    TRY(WriteAll(fd, chunk));
    written += static_cast<int64_t>(n);
    if (rc == Z_STREAM_END || written >= limit) return written;
    if (z.avail_in == 0 && z.avail_out != 0) return base::Fail("tailwind: gzip: unexpected end of data");
  }
}

// Removes every folder in dir but keep; plain files stay.
void Prune(const std::string& dir, const std::string& keep) {
  auto entries = base::ListDir(dir);
  if (!entries) return;
  for (const base::DirEntry& e : *entries) {
    if (e.is_dir && e.name != keep) (void)base::RemoveAll(fp::Join(dir, e.name));
  }
}

}  // namespace

base::Result<Sum> ParseSum(std::string_view line) {
  std::vector<std::string> fields = base::Fields(line);
  if (fields.size() != 2 || fields[0].size() != 64) return base::Fail("tailwind: malformed bundled checksum");
  Sum s;
  s.digest = fields[0];
  const std::string& n = fields[1];
  auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), s.size);
  if (ec != std::errc() || end != n.data() + n.size() || s.size <= 0) return base::Fail("tailwind: malformed bundled size");
  return s;
}

bool FileMatches(const std::string& path, const Sum& sum) {
  auto info = base::Stat(path);
  if (!info || !info->is_regular || info->size != sum.size || (info->perm() & S_IXUSR) == 0) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  base::Sha256Hasher h;
  std::string buf(256 << 10, '\0');
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    h.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
  return ok && h.FinalHex() == sum.digest;
}

void RemoveStaleTemps(const std::string& folder, std::chrono::system_clock::time_point cutoff) {
  auto entries = base::ListDir(folder);
  if (!entries) return;
  for (const base::DirEntry& e : *entries) {
    if (!e.name.starts_with(kTempPrefix)) continue;
    const std::string path = fp::Join(folder, e.name);
    auto info = base::Lstat(path);
    if (info && info->mtime < cutoff) (void)base::RemoveAll(path);
  }
}

base::Result<std::string> Install(const std::string& dir, std::string_view version_name, std::string_view gz,
                                  const Sum& sum) {
  std::lock_guard lk(install_mu);
  const std::string version = fmt::format("{}-{}", version_name, sum.digest.substr(0, 12));
  const std::string folder = fp::Join(dir, version);
  const std::string program = fp::Join(folder, "tailwindcss");
  if (program == remembered) {
    auto info = base::Stat(program);
    if (info && info->size == sum.size && (info->perm() & S_IXUSR) != 0) return program;
  }
  remembered.clear();
  if (!FileMatches(program, sum)) {
    TRY(base::MkdirAll(folder, 0700));
    RemoveStaleTemps(folder, std::chrono::system_clock::now() - kStaleAfter);
    TempFile tmp;
    tmp.path = fp::Join(folder, std::string(kTempPrefix) + base::RandomHex(8));
    tmp.fd = ::open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (tmp.fd < 0) {
      const int err = errno;
      tmp.path.clear();
      return std::unexpected(base::Error::FromErrno("tailwind: create " + folder, err));
    }
    base::Sha256Hasher hash;
    const int64_t written = TRY(Expand(gz, tmp.fd, sum.size + 1, hash));
    if (::fsync(tmp.fd) != 0) return std::unexpected(base::Error::FromErrno("tailwind: sync", errno));
    const int fd = std::exchange(tmp.fd, -1);
    if (::close(fd) != 0) return std::unexpected(base::Error::FromErrno("tailwind: close", errno));
    if (written != sum.size || hash.FinalHex() != sum.digest) {
      return base::Fail("tailwind: bundled binary does not match its checksum");
    }
    TRY(base::Chmod(tmp.path, 0755));
    if (auto moved = base::Rename(tmp.path, program); !moved) {
      if (!FileMatches(program, sum)) return std::unexpected(moved.error());
    } else {
      tmp.path.clear();
    }
  }
  remembered = program;
  Prune(dir, version);
  return program;
}

}  // namespace fernwick::tailwind
