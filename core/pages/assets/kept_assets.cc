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

namespace {

// The marks a kept asset's facts carry: what its answer's fields are,
// worked out once from its name when it is kept.
constexpr unsigned kSvg = 1;         // "Content-Disposition: attachment" first
constexpr unsigned kAttachment = 2;  // "Content-Disposition: attachment" last
constexpr unsigned kWatched = 4;     // a stylesheet or script open tabs follow

// The last name of a clean absolute path.
std::string_view LastName(std::string_view abs) { return abs.substr(abs.rfind('/') + 1); }

}  // namespace

std::shared_ptr<const filewatch::KeptFile> Assets::KeepAsset(const std::string& abs,
                                                             const session::OpenedFile& file) const {
  if (abs.size() < 2 || abs.front() != '/') return nullptr;
  const std::string name = fp::Base(abs);
  if (SidecarEncoding(name).is_sidecar || base::EqualFold(fp::Ext(name), ".fernwick")) return nullptr;
  auto st = file.Stat();
  if (!st || !S_ISREG(st->st_mode)) return nullptr;
  auto etag = AssetETag(file.fd(), *st);
  if (!etag) return nullptr;
  const bool attachment = RefusedUpload(base::ToLower(fp::Ext(abs))) && InAssetsFolder(abs);
  AssetFields fields = AssetFieldsOf(name, attachment);
  filewatch::KeptFacts facts{.tag = std::move(*etag), .date = "", .type = std::move(fields.type)};
  if (fields.svg) facts.marks |= kSvg;
  if (attachment) facts.marks |= kAttachment;
  if (!attachment && IsWatchedAssetName(abs)) facts.marks |= kWatched;
  return kept_->Keep(abs.substr(1), abs, file.fd(), *st, std::move(facts));
}

void Assets::ServeKeptAsset(http::ResponseWriter& w, http::Request& r, const std::string& abs,
                            const filewatch::KeptFile& kept) const {
  const unsigned marks = kept.facts.marks;
  // Open tabs hear when a stylesheet or script they loaded changes on disk.
  if ((marks & kWatched) && parts_.live.notices())
    parts_.live.notices()->TrackAsset(abs, r.url.EscapedPath(), kept.st);
  // The fields SetAssetHeaders writes for the name, in its order.
  http::Header& h = w.header();
  if (marks & kSvg) h.Set("Content-Disposition", "attachment");
  h.Set("X-Content-Type-Options", "nosniff");
  h.Set("Content-Type", kept.facts.type);
  if (marks & kAttachment) h.Set("Content-Disposition", "attachment");
  h.Set("Cache-Control", "no-cache");
  h.Set("ETag", kept.facts.tag);
  const std::string_view name = LastName(abs);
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
