#include "core/updates/feed/download.h"

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"
#include "lib/base/stream_file.h"
#include "lib/http/url.h"

namespace fernwick::update {
namespace fp = base::filepath;
namespace {

constexpr size_t kChunk = 1 << 18;

std::string FileName(const http::URL& u) {
  std::string p = u.path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string name = fp::Base(p);
  return name == "." || name == "/" ? "" : name;
}

}  // namespace

base::Result<std::string> Download(const http::Client& client, const std::string& url, const std::string& sha256,
                                   int64_t size, const std::string& folder, std::chrono::milliseconds timeout) {
  auto u = TRY(http::Parse(url));
  std::string name = FileName(u);
  if (name.empty()) return base::Fail(fmt::format("artifact url {} has no file name", base::Quote(url)));
  http::ClientRequest req;
  req.url = url;
  req.timeout = timeout;
  auto resp = TRY(client.Do(req));
  if (resp->status != 200) return base::Fail(fmt::format("download {}: HTTP {}", name, resp->status));
  TRY(base::MkdirAll(folder, 0700));
  auto out = TRY(base::NewFile::CreateTemp(folder, "." + name + ".", 0600));
  base::Sha256Hasher hash;
  int64_t got = 0;
  const int64_t cap = size + 1;
  std::string buf(kChunk, '\0');
  while (got < cap) {
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), cap - got));
    auto n = TRY(resp->body().Read(buf.data(), want));
    if (n == 0) break;
    std::string_view piece(buf.data(), n);
    hash.Update(piece);
    TRY(out.Write(piece));
    got += static_cast<int64_t>(n);
  }
  TRY(out.Close());
  if (got != size) return base::Fail(fmt::format("download {}: got {} bytes, want {}", name, got, size));
  std::string digest = hash.FinalHex();
  if (digest != sha256) return base::Fail(fmt::format("download {}: sha256 {} does not match the feed", name, digest));
  std::string path = fp::Join(folder, name);
  TRY(out.MoveTo(path));
  return path;
}

}  // namespace fernwick::update
