// Plain files of a site's read roots kept in memory between answers: a
// file reached with no link on its way, whose answer follows from its name
// and status alone, is answered from its kept bytes while nothing on its
// way changed and its status is the same (filewatch::KeptFiles).
//
// Not kept: sidecar encodings (they are streamed with their own headers)
// and ".fernwick" files (a link click to one is answered with the trust
// banner instead). Pages never reach here.
#include "core/pages/assets/assets.h"

#include "core/pages/site/asset_rules.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/serve_content.h"

namespace fernwick::server::assets {
namespace fp = base::filepath;

std::shared_ptr<const filewatch::KeptFile> Assets::KeepAsset(const std::string& abs,
                                                             const session::OpenedFile& file) const {
  if (abs.size() < 2 || abs.front() != '/') return nullptr;
  const std::string name = fp::Base(abs);
  if (SidecarEncoding(name).is_sidecar || base::EqualFold(fp::Ext(name), ".fernwick")) return nullptr;
  auto st = file.Stat();
  if (!st || !S_ISREG(st->st_mode)) return nullptr;
  auto etag = AssetETag(file.fd(), *st);
  if (!etag) return nullptr;
  return kept_->Keep(abs.substr(1), abs, file.fd(), *st, filewatch::KeptFacts{std::move(*etag), "", ""});
}

void Assets::ServeKeptAsset(http::ResponseWriter& w, http::Request& r, const std::string& abs,
                            const filewatch::KeptFile& kept) const {
  const std::string ext = base::ToLower(fp::Ext(abs));
  const bool attachment = RefusedUpload(ext) && InAssetsFolder(abs);
  // Open tabs hear when a stylesheet or script they loaded changes on disk.
  if (parts_.live.notices() && !attachment) {
    if (ext == ".css" || ext == ".js" || ext == ".mjs") parts_.live.notices()->TrackAsset(abs, r.url.EscapedPath(), kept.st);
  }
  const std::string name = fp::Base(abs);
  SetAssetHeaders(w, name, attachment);
  w.header().Set("Cache-Control", "no-cache");
  w.header().Set("ETag", kept.facts.tag);
  if (kept.whole()) {
    http::BytesSource source(kept.bytes);
    http::ServeContent(w, r, name, kept.mod_time, source);
    return;
  }
  // A large file goes out from its held descriptor (never from its offset).
  http::FileSource source(kept.fd, kept.size);
  http::ServeContent(w, r, name, kept.mod_time, source);
}

}  // namespace fernwick::server::assets
