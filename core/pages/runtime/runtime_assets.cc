#include "core/pages/runtime/runtime_assets.h"

#include <re2/re2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/system/log/logger.h"
#include "core/carried/app_scripts/projection.h"
#include "core/carried/page_runtime/projection.h"
#include "core/carried/page_runtime/releases.h"
#include "core/carried/page_runtime/runtime_url.h"
#include "lib/base/memory_file.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::server::page_runtime {
namespace wr = wispruntime;

namespace {

constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";

// Carried files larger than this are sent from a sealed file in memory
// (sendfile from the kernel's pages) instead of being copied in on every
// answer; smaller ones go out with the header in one write.
constexpr size_t kFromFileAbove = 32 * 1024;
// At most this many such files are made: the carried releases hold far
// fewer, and past it a file is copied in as before.
constexpr size_t kMaxMemoryFiles = 256;

// The sealed file of a carried file's bytes, made at its first answer;
// null when none could be made. The bytes are the program's own (they live
// as long as it does), so a file made of them never goes stale.
std::shared_ptr<const base::MemoryFile> MemoryFileOf(std::string_view version, std::string_view path,
                                                     std::string_view bytes) {
  static std::mutex mu;
  static auto* files = new std::map<std::string, std::shared_ptr<const base::MemoryFile>, std::less<>>();
  std::string key = std::string(version) + "/" + std::string(path);
  std::lock_guard lock(mu);
  if (auto it = files->find(key); it != files->end()) return it->second;
  if (files->size() >= kMaxMemoryFiles) return nullptr;
  std::shared_ptr<const base::MemoryFile> made;
  if (auto f = base::MemoryFile::Make("runtime-asset", bytes)) made = std::make_shared<const base::MemoryFile>(std::move(*f));
  (*files)[std::move(key)] = made;
  return made;
}
constexpr std::string_view kLoopbackRuntimeURL = R"((?i)\bhttp://((?:localhost|127\.0\.0\.1)(?::\d{1,5})?)/_/wispjs/)";

}  // namespace

void WriteRuntimeAssetMiss(http::ResponseWriter& w) {
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(404);
  (void)w.Write("Not Found");
}

namespace {

// What an address of a carried file answers: the file (none for a miss),
// its tag and its sealed copy. It follows from the address alone (the
// carried releases never change while the program runs).
struct RuntimeAnswer {
  std::optional<wr::AssetFile> asset;
  std::string etag;
  std::shared_ptr<const base::MemoryFile> file;  // for files above kFromFileAbove
};

RuntimeAnswer AnswerFor(const std::string& address, std::string_view host) {
  RuntimeAnswer out;
  auto parsed = wr::ParseRuntimeURL(address, wr::BuiltinOptions("http://" + std::string(host) + "/"));
  if (!parsed || parsed->kind != wr::URLKind::kLocal) return out;
  out.asset = wr::Asset(parsed->version, parsed->path);
  if (!out.asset) return out;
  out.etag = "\"" + out.asset->file.sha256 + "\"";
  if (out.asset->bytes.size() > kFromFileAbove) out.file = MemoryFileOf(parsed->version, parsed->path, out.asset->bytes);
  return out;
}

}  // namespace

void HandleRuntimeAsset(http::ResponseWriter& w, const http::Request& r) {
  std::string address = "http://" + r.host + r.raw_path();
  if (!r.url.raw_query.empty()) address += "?" + r.url.raw_query;
  // A page's loads ask for the same few files again and again: each thread
  // keeps the answer of the last address it was asked.
  thread_local std::string last_address;
  thread_local RuntimeAnswer last;
  if (address != last_address) {
    last = AnswerFor(address, r.host);
    last_address = std::move(address);
  }
  const RuntimeAnswer& answer = last;
  if (!answer.asset) return WriteRuntimeAssetMiss(w);
  const wr::AssetFile& asset = *answer.asset;
  w.header().Set("Content-Type", asset.file.type);
  w.header().Set("ETag", answer.etag);
  w.header().Set("Cache-Control", kImmutable);
  w.header().Set("X-Content-Type-Options", "nosniff");
  for (const std::string& v : r.header.Values("If-None-Match")) {
    if (v.find(answer.etag) != std::string::npos) {
      w.WriteHeader(304);
      return;
    }
  }
  w.header().Set("Content-Length", std::to_string(asset.bytes.size()));
  w.WriteHeader(200);
  if (r.method != "HEAD" && answer.file) {
    (void)w.WriteFile(answer.file->fd(), 0, answer.file->size());
    return;
  }
  (void)w.Write(asset.bytes);
}

std::string ProjectForServe(http::ResponseWriter& w, const http::Request& r, std::string bytes,
                            const RuntimeUnavailableReport& report, bool inline_runtime) {
  if (r.header.Get("Wisp-Source") == "1" || !base::ValidUTF8(bytes)) return bytes;
  wr::Options options = wr::BuiltinOptions("http://" + r.host + r.url.RequestURI());
  // A page load: the parser goes on past the runtime's script, or finds
  // the runtime's text in the page (BuiltinOptions gives the carried tree).
  options.defer_runtime = true;
  if (!inline_runtime) options.assets = nullptr;
  wr::Projection p = wr::ProjectRuntimeHTML(bytes, options);
  if (p.unavailable) {
    std::string text = p.unavailable->reason + " " + base::Join(p.unavailable->versions, ",");
    w.header().Set(kRuntimeUnavailableHeader, text);
    if (report) report(r.path(), text);
  }
  if (p.mappings.empty()) return bytes;
  if (!p.preload.empty()) w.header().Set("Link", p.preload);
  return std::move(p.text);
}

std::string ProjectRuntimeHTML(std::string bytes, std::string_view page_url, bool without_words) {
  const wr::Options options = wr::BuiltinOptions(std::string(page_url), true);
  if (!wr::MayProject(bytes, options, without_words) || !base::ValidUTF8(bytes)) return bytes;
  wr::Projection p = wr::ProjectRuntimeHTML(bytes, options);
  if (p.mappings.empty()) return bytes;
  return std::move(p.text);
}

bool RuntimeHTMLMayChange(std::string_view bytes, std::string_view page_url, bool without_words) {
  return wr::MayProject(bytes, wr::BuiltinOptions(std::string(page_url), true), without_words);
}

std::string RuntimeHostOf(std::string_view page) {
  static const RE2 re{std::string(kLoopbackRuntimeURL)};
  std::string host;
  if (RE2::PartialMatch(re2::StringPiece(page.data(), page.size()), re, &host)) return base::ToLower(host);
  return "localhost";
}

std::string CanonicalForWriteWithDir(std::string_view host, std::string_view internal_dir, std::string bytes) {
  // Outside scripts a tab had pointed at their local copies get the
  // addresses the page was written with first.
  bytes = pageapps::RestoreOutsideScripts(std::move(bytes), internal_dir);
  // A page without local addresses or a map block is its own canonical
  // form: one quick look, no copy.
  if (!wr::MayHoldLocalAddresses(bytes) || !base::ValidUTF8(bytes)) return bytes;
  const std::string base_url = "http://" + (host.empty() ? RuntimeHostOf(bytes) : std::string(host)) + "/";
  wr::Canonical c = wr::CanonicalizeRuntimeHTML(bytes, &wr::Builtin().releases, base_url);
  if (c.rewritten > 0 || c.found_map) return std::move(c.text);
  return bytes;
}

bool RuntimeNotices::Remember(std::string_view path, std::string_view text) {
  std::string key = std::string(path) + " " + std::string(text);
  std::lock_guard lock(mu_);
  return seen_.insert(std::move(key)).second;
}

void RuntimeNotices::Report(logging::Logger* log, std::string_view path, std::string_view text) {
  if (!Remember(path, text)) return;
  if (log) log->Printf("Serving {} with public runtime URLs: {}", path, text);
}

}  // namespace fernwick::server::page_runtime
