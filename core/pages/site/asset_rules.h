// Type rules and headers of files served beside a document (assets).
//
// A file that would render as a page or run as a script is recognised by its
// extension (refusedUpload); a name ending in ".gz" or ".br" (lower case) is
// an encoded sidecar that stands for the name without the suffix. Every
// asset answer carries a strong entity tag: "c<size>-<first 16 bytes of the
// SHA-256 in hex>" up to 32 MiB, "m<mtime ns>-<size>" above (numbers in
// lower-case hex without leading zeros), with "Cache-Control" "no-cache".
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::server {

// Files up to this size get a content tag; larger ones a stamp tag.
inline constexpr int64_t kContentTagLimit = 32 << 20;

// Whether a file of this extension (with its ".") renders as a page or runs as a script.
bool RefusedUpload(std::string_view ext);
// The lower-cased extension, looking through a ".gz"/".br" suffix.
std::string UncompressedExt(std::string_view name);
// Whether the file may render as a page (scripts excluded).
bool RendersAsPage(std::string_view path);
// Whether the file's own folder is named "assets-..." (any letter case).
bool InAssetsFolder(std::string_view path);
// Whether live sync watches the file (".css", ".js", ".mjs").
bool IsWatchedAssetName(std::string_view path);

// What a sidecar name stands for.
struct Sidecar {
  std::string encoding;  // "br" or "gzip"
  std::string name;      // the name without the suffix
  bool is_sidecar = false;
};
// Sidecar reading of a file name.
Sidecar SidecarEncoding(std::string_view name);

// Whether an If-None-Match value names tag ("*", the tag, or "W/" + tag).
bool EtagMatches(std::string_view header, std::string_view tag);
// The strong entity tag of an open file, read from its start without moving
// its offset.
// Content tags are remembered by the file's device, inode, size and times,
// so a file is hashed again only when it changed.
base::Result<std::string> AssetETag(int fd, const struct stat& st);
// Sets Content-Type, "nosniff" and, for SVG or attachment, Content-Disposition.
void SetAssetHeaders(http::ResponseWriter& w, std::string_view name, bool attachment);
// What SetAssetHeaders writes for a name, worked out once (a kept file's
// answers all carry the same).
struct AssetFields {
  std::string type;         // its Content-Type
  bool svg = false;         // "attachment" first, as for every SVG
  bool attachment = false;  // "attachment" last
};
AssetFields AssetFieldsOf(std::string_view name, bool attachment);
// Sets the fields as SetAssetHeaders sets them, in the same order.
void SetAssetHeaders(http::ResponseWriter& w, const AssetFields& fields);

// The person typed or followed the address directly (fetch metadata says so).
bool BrowserNavigation(const http::Request& r);
// The 403 page for a file outside every folder the site may read.
void WriteOutsideFolder(http::ResponseWriter& w);
// The 403 read-access refusal (problem+json).
void WriteReadAccessRefusal(http::ResponseWriter& w);

}  // namespace fernwick::server
