#include "core/updates/swap/stage.h"

#include <zlib.h>

#include "core/updates/swap/paths.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/stream_file.h"
#include "lib/base/strings.h"

namespace fernwick::update {
namespace fp = base::filepath;
namespace {

constexpr size_t kChunk = 1 << 18;

// Streams the gzip data of the file at path (held open as in) into out.
base::Status Gunzip(const std::string& path, const base::HeldFile& in, base::NewFile& out) {
  char magic[2] = {0, 0};
  auto got = TRY(in.ReadAt(magic, 2, 0));
  if (got != 2 || magic[0] != '\x1f' || magic[1] != '\x8b') return base::Fail("gzip: invalid header");
  gzFile gz = gzopen(path.c_str(), "rb");
  if (!gz) return base::Fail("gzip: cannot open the stream");
  gzbuffer(gz, kChunk);
  std::string buf(kChunk, '\0');
  base::Status st = base::Ok();
  for (;;) {
    int n = gzread(gz, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) {
      int code = 0;
      const char* why = gzerror(gz, &code);
      st = base::Fail(code == Z_DATA_ERROR ? std::string("gzip: invalid header or data") : std::string(why));
      break;
    }
    if (n == 0) break;
    if (auto w = out.Write(std::string_view(buf.data(), static_cast<size_t>(n))); !w) {
      st = w;
      break;
    }
  }
  gzclose(gz);
  return st;
}

base::Status Copy(const base::HeldFile& in, base::NewFile& out) {
  std::string buf(kChunk, '\0');
  for (int64_t off = 0;;) {
    size_t n = TRY(in.ReadAt(buf.data(), buf.size(), off));
    if (n == 0) return base::Ok();
    TRY(out.Write(std::string_view(buf.data(), n)));
    off += static_cast<int64_t>(n);
  }
}

}  // namespace

base::Result<std::string> Stage(const std::string& downloaded, const std::string& install_path) {
  auto in = TRY(base::HeldFile::Open(downloaded));
  std::string name = fp::Base(downloaded);
  std::string staged = StagedPathFor(install_path);
  std::string dir = fp::Dir(staged);
  std::string prefix = fp::Base(staged) + ".";
  // Leftovers of a stage that was cut short.
  if (auto list = base::ListDir(dir)) {
    for (const auto& e : *list) {
      if (base::HasPrefix(e.name, prefix)) (void)base::Remove(fp::Join(dir, e.name));
    }
  }
  if (auto rm = base::Remove(staged); !rm && !rm.error().Is(base::kNotExist)) return std::unexpected(rm.error());
  auto out = TRY(base::NewFile::CreateTemp(dir, prefix, 0755));
  auto fail = [&](const base::Error& e) { return base::Fail(fmt::format("stage {}: {}", name, e.message())); };
  base::Status st = base::HasSuffix(name, ".gz") ? Gunzip(downloaded, in, out) : Copy(in, out);
  if (st) st = out.Sync();
  if (st) st = base::Chmod(out.path(), 0755);
  if (!st) return fail(st.error());
  if (auto mv = out.MoveTo(staged); !mv) return fail(mv.error());
  return staged;
}

}  // namespace fernwick::update
