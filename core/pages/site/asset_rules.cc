#include "core/pages/site/asset_rules.h"

#include <re2/re2.h>
#include <unistd.h>

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "lib/base/crypto.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/serve_content.h"

namespace fernwick::server {
namespace fp = base::filepath;

namespace {

// Extensions whose files render as a page or run as a script.
constexpr std::array<std::string_view, 18> kRefusedExtensions = {
    ".html", ".htm", ".shtml", ".xhtml", ".xht", ".fernwick", ".xml", ".xsl", ".xslt",
    ".mathml", ".mml", ".rss", ".atom", ".rdf", ".js", ".mjs", ".cjs", ".ecma"};

// MIME types (without parameters) that render as a page or run as a script.
const RE2& RefusedMIMETypes() {
  static const RE2 re(
      "(?i)^(text/html|application/xhtml\\+xml|text/xml|application/xml|[a-z0-9.-]+/[a-z0-9.+-]*\\+xml|"
      "text/mathml|text/javascript|application/javascript|application/x-javascript|application/ecmascript|"
      "text/ecmascript)$");
  return re;
}

constexpr std::string_view kOutsideFolderPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Outside this folder</title></head>"
    "<body style=\"font-family:system-ui,sans-serif;max-width:36em;margin:4em auto;padding:0 1em;"
    "line-height:1.5\"><h1 style=\"font-size:1.3em\">This file is outside this folder</h1>"
    "<p>Fernwick serves each folder at its own address, and this address only serves the folder it was "
    "opened for. To view the file, open it from your file manager.</p></body></html>";

constexpr std::string_view kReadAccessRefusal =
    "{\"type\":\"about:blank\",\"title\":\"Read access required\",\"status\":403,"
    "\"detail\":\"This page requested a file outside its permitted folder; access was not granted.\"}";

// The type of an extension from the web type table ("" when none).
std::string TypeOfExt(std::string_view ext) {
  if (ext.empty()) return "";
  return std::string(http::TypeByExtension("f" + std::string(ext)));
}

}  // namespace

bool RefusedUpload(std::string_view ext) {
  std::string lower = base::ToLower(ext);
  if (lower == ".svg" || lower == ".svgz") return false;
  for (std::string_view e : kRefusedExtensions)
    if (lower == e) return true;
  if (lower.empty()) return false;
  std::string type = TypeOfExt(lower);
  if (type.empty()) return false;
  std::string bare = base::TrimSpace(base::Cut(type, ";").before);
  return RE2::FullMatch(bare, RefusedMIMETypes());
}

std::string UncompressedExt(std::string_view name) {
  std::string ext = base::ToLower(fp::Ext(name));
  if ((ext == ".gz" || ext == ".br") && name.ends_with(ext))
    return base::ToLower(fp::Ext(name.substr(0, name.size() - ext.size())));
  return ext;
}

bool RendersAsPage(std::string_view path) {
  std::string ext = UncompressedExt(path);
  if (ext == ".js" || ext == ".cjs" || ext == ".mjs" || ext == ".ecma") return false;
  return RefusedUpload(ext);
}

bool InAssetsFolder(std::string_view path) {
  return base::ToLower(fp::Base(fp::Dir(path))).starts_with("assets-");
}

bool IsWatchedAssetName(std::string_view path) {
  std::string ext = base::ToLower(fp::Ext(path));
  return ext == ".css" || ext == ".js" || ext == ".mjs";
}

Sidecar SidecarEncoding(std::string_view name) {
  if (name.ends_with(".br")) return {"br", std::string(name.substr(0, name.size() - 3)), true};
  if (name.ends_with(".gz")) return {"gzip", std::string(name.substr(0, name.size() - 3)), true};
  return {};
}

bool EtagMatches(std::string_view header, std::string_view tag) {
  if (header.empty()) return false;
  for (const std::string& raw : base::Split(header, ",")) {
    std::string part = base::TrimSpace(raw);
    if (part == "*" || part == tag) return true;
    if (part.starts_with("W/") && std::string_view(part).substr(2) == tag) return true;
  }
  return false;
}

namespace {

// Content tags already worked out, by the file's identity, size and times
// (a change of the bytes moves the modification or status-change time).
// Bounded: the oldest entry leaves first.
class ContentTagCache {
 public:
  static constexpr size_t kMaxEntries = 4096;
  using Key = std::tuple<dev_t, ino_t, int64_t, int64_t, int64_t>;
  static Key KeyOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
  }
  std::optional<std::string> Find(const Key& k) {
    std::lock_guard lock(mu_);
    auto it = tags_.find(k);
    if (it == tags_.end()) return std::nullopt;
    return it->second;
  }
  void Put(const Key& k, const std::string& tag) {
    std::lock_guard lock(mu_);
    if (!tags_.emplace(k, tag).second) return;
    order_.push_back(k);
    if (order_.size() > kMaxEntries) {
      tags_.erase(order_.front());
      order_.pop_front();
    }
  }

 private:
  std::mutex mu_;
  std::map<Key, std::string> tags_;
  std::deque<Key> order_;
};

ContentTagCache& ContentTags() {
  static ContentTagCache* cache = new ContentTagCache();  // lives as long as the process
  return *cache;
}

}  // namespace

base::Result<std::string> AssetETag(int fd, const struct stat& st) {
  const int64_t size = st.st_size;
  if (size > kContentTagLimit) {
    int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return fmt::format("\"m{:x}-{:x}\"", ns, size);
  }
  const ContentTagCache::Key key = ContentTagCache::KeyOf(st);
  if (auto known = ContentTags().Find(key)) return *known;
  base::Sha256Hasher hasher;
  char buf[64 * 1024];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("server: read", errno);
    }
    if (n == 0) break;
    hasher.Update(std::string_view(buf, static_cast<size_t>(n)));
    at += n;
  }
  std::string hex = hasher.FinalHex();
  std::string tag = fmt::format("\"c{:x}-{}\"", size, hex.substr(0, 32));
  ContentTags().Put(key, tag);
  return tag;
}

AssetFields AssetFieldsOf(std::string_view name, bool attachment) {
  std::string ext = UncompressedExt(name);
  AssetFields fields;
  fields.svg = ext == ".svg" || ext == ".svgz";
  fields.type = ext == ".fernwick" ? "text/html; charset=utf-8" : TypeOfExt(ext);
  if (fields.type.empty()) fields.type = "application/octet-stream";
  fields.attachment = attachment;
  return fields;
}

void SetAssetHeaders(http::ResponseWriter& w, const AssetFields& fields) {
  if (fields.svg) w.header().Set("Content-Disposition", "attachment");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.header().Set("Content-Type", fields.type);
  if (fields.attachment) w.header().Set("Content-Disposition", "attachment");
}

void SetAssetHeaders(http::ResponseWriter& w, std::string_view name, bool attachment) {
  SetAssetHeaders(w, AssetFieldsOf(name, attachment));
}

bool BrowserNavigation(const http::Request& r) {
  return r.method == "GET" && r.header.Get("Sec-Fetch-Site") == "none" &&
         r.header.Get("Sec-Fetch-Mode") == "navigate" && r.header.Get("Sec-Fetch-Dest") == "document";
}

void WriteOutsideFolder(http::ResponseWriter& w) {
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.header().Set("X-Fernwick-Error", "outside-folder");
  w.WriteHeader(403);
  (void)w.Write(kOutsideFolderPage);
}

void WriteReadAccessRefusal(http::ResponseWriter& w) {
  w.header().Set("Content-Type", "application/problem+json");
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.header().Set("X-Fernwick-Error", "read-access-required");
  w.WriteHeader(403);
  (void)w.Write(kReadAccessRefusal);
}

}  // namespace fernwick::server
