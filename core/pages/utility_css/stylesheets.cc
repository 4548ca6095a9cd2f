#include "core/pages/utility_css/stylesheets.h"

#include <sys/stat.h>

#include <chrono>
#include <mutex>

#include "core/pages/session/paths.h"
#include "core/pages/site/asset_rules.h"
#include "core/pages/site/guards.h"
#include "core/carried/css_compiler/tailwind.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::server::utility_css {

namespace fp = base::filepath;

namespace {

constexpr size_t kMaxSourceBytes = 50 << 20;
// Source pages whose stylesheet a server keeps in memory.
constexpr size_t kMaxMemo = 64;

// One compile at a time in the whole program.
std::mutex compile_mu;

void WriteEmptyCSS(http::ResponseWriter& w) {
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(200);
}

// How long before a read a file must have been modified last for its
// identity to stand for its content: writes within one tick of the file
// system's clock may leave its times as they were.
constexpr std::chrono::seconds kSettled{2};

// The cached stylesheet of path when its first line is fingerprint.
std::optional<std::string> ReadTailwindCache(const std::string& path, std::string_view fingerprint) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return std::nullopt;
  size_t nl = bytes->find('\n');
  if (nl == std::string::npos || std::string_view(*bytes).substr(0, nl) != fingerprint) return std::nullopt;
  return bytes->substr(nl + 1);
}

// Writes fingerprint, a line feed and css to path (through a temporary file).
base::Status WriteTailwindCache(const std::string& path, std::string_view fingerprint, std::string_view css) {
  TRY(base::MkdirAll(fp::Dir(path), 0700));
  std::string tmp = fp::Join(fp::Dir(path), ".tw-" + base::RandomHex(8));
  std::string data;
  data.reserve(fingerprint.size() + 1 + css.size());
  data.append(fingerprint).append("\n").append(css);
  if (auto s = base::WriteFile(tmp, data, 0600); !s) {
    (void)base::Remove(tmp);
    return s;
  }
  if (auto s = base::Rename(tmp, path); !s) {
    (void)base::Remove(tmp);
    return s;
  }
  return {};
}

}  // namespace

Stylesheets::Stylesheets(const site::Site& site, http::Handler files) : site_(site), files_(std::move(files)) {}

Stylesheets::FileKey Stylesheets::KeyOf(const struct stat& st) {
  FileKey k;
  k.dev = static_cast<uint64_t>(st.st_dev);
  k.ino = static_cast<uint64_t>(st.st_ino);
  k.size = static_cast<uint64_t>(st.st_size);
  k.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  k.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return k;
}

bool Stylesheets::StableAt(const FileKey& key) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto modified = std::chrono::nanoseconds(key.mtime_ns);
  return now - modified > kSettled;
}

std::string Stylesheets::CachePath(const std::string& source) const {
  if (site_.InternalDir().empty()) return "";
  return fp::Join(site_.InternalDir(), "tailwind", "cache", base::Sha256Hex(source) + ".css");
}

base::Result<std::optional<std::string>> Stylesheets::ReadRegistered(const std::string& abs, FileKey* key,
                                                                      const SkipFn& skip) const {
  auto file = TRY(site_.OpenRegisteredFile(abs));
  auto st = TRY(file.Stat());
  if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxSourceBytes)
    return base::Fail("tailwind: not a regular document of acceptable size");
  *key = KeyOf(st);
  if (skip(abs, *key)) return std::optional<std::string>();
  auto bytes = file.ReadAll(kMaxSourceBytes);
  if (!bytes) {
    if (bytes.error().Is(base::kTooLarge)) return base::Fail("tailwind: document too large");
    return std::unexpected(bytes.error());
  }
  return std::optional<std::string>(std::move(*bytes));
}

std::optional<Stylesheets::Source> Stylesheets::ReadSource(std::string_view rel, const SkipFn& skip) const {
  const std::string& home = site_.Sessions()->HomeDir();
  auto abs = ValidatePath(rel, home);
  if (!abs || site_.IsInternal(*abs) || session::HasHiddenComponent(home, *abs)) return std::nullopt;
  auto resolved_raw = fp::EvalSymlinks(*abs);
  if (!resolved_raw) return std::nullopt;
  const std::string resolved = fp::Clean(*resolved_raw);
  if (site_.IsInternal(resolved) || session::HasHiddenComponent(home, resolved)) return std::nullopt;
  if (auto doc = site_.Sessions()->LookupByPath(resolved)) {
    const std::string path = doc->Path();
    std::lock_guard lk(*doc);
    FileKey key;
    auto bytes = ReadRegistered(path, &key, skip);
    if (!bytes) return std::nullopt;
    return Source{path, key, std::move(*bytes), *abs, resolved, true};
  }
  if (!site_.Sessions()->AssetRoot(*abs).found || !site_.Sessions()->AssetRoot(resolved).found) return std::nullopt;
  auto opened = site_.Sessions()->OpenAsset(resolved);
  if (!opened || !opened->found || !opened->file) return std::nullopt;
  auto st = opened->file->Stat();
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  auto real = opened->file->RealPath();
  if (!real || site_.IsInternal(*real) || session::HasHiddenComponent(home, *real)) return std::nullopt;
  const FileKey key = KeyOf(*st);
  if (skip(resolved, key)) return Source{resolved, key, std::nullopt, *abs, resolved};
  auto bytes = opened->file->ReadAll(kMaxSourceBytes);
  if (!bytes) return std::nullopt;
  return Source{resolved, key, std::move(*bytes), *abs, resolved};
}

std::vector<std::string> Stylesheets::Candidates(const http::Request& r) {
  std::vector<std::string> candidates;
  const std::string referer = r.header.Get("Referer");
  if (!referer.empty()) {
    auto u = http::Parse(referer);
    std::string host = r.header.Get("Host").empty() ? r.host : r.header.Get("Host");
    if (u && u->scheme == "http" && base::ToLower(RefererHost(r)) == base::ToLower(host)) {
      std::string path = ExtractFilePath(base::TrimPrefix(u->path, "/"));
      std::string lower = base::ToLower(path);
      if (lower.ends_with(".html") || lower.ends_with(".fernwick")) candidates.push_back(path);
    }
  }
  const std::string route = r.PathValue("path");
  const std::string stem = route.substr(0, route.size() - 4);
  candidates.push_back(stem + ".html");
  candidates.push_back(stem + ".fernwick");
  return candidates;
}

std::optional<Stylesheets::Source> Stylesheets::FindSource(const std::vector<std::string>& candidates,
                                                           const SkipFn& skip) const {
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (auto found = ReadSource(candidates[i], skip)) {
      found->candidate = i;
      return found;
    }
  }
  return std::nullopt;
}

std::shared_ptr<const Stylesheets::Kept> Stylesheets::KeptAnswer(const std::string& candidate) const {
  std::shared_ptr<const Kept> kept;
  {
    std::lock_guard lk(mu_);
    auto it = kept_.find(candidate);
    if (it == kept_.end()) return nullptr;
    kept = it->second;
  }
  // The named path (its links followed) still leads to the file as it was
  // read: same device, inode, size and times.
  struct stat st {};
  if (::stat(kept->named.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(KeyOf(st) == kept->key)) return nullptr;
  auto doc = site_.Sessions()->LookupByPath(kept->resolved);
  if (!doc || doc->Path() != kept->path) return nullptr;
  return kept;
}

void Stylesheets::WriteSheet(http::ResponseWriter& w, const http::Request& r, const std::string& etag,
                             const std::shared_ptr<const std::string>& css) {
  w.header().Set("Cache-Control", "no-cache");
  w.header().Set("ETag", etag);
  if (EtagMatches(r.header.Get("If-None-Match"), etag)) {
    w.WriteHeader(304);
    return;
  }
  w.WriteHeader(200);
  if (r.method != "HEAD") (void)w.WriteKept(*css, css);
}

bool Stylesheets::MemoFresh(const std::string& path, const FileKey& key) const {
  std::lock_guard lk(mu_);
  auto it = memo_.find(path);
  return it != memo_.end() && it->second.css != nullptr && it->second.stable && it->second.key == key;
}

void Stylesheets::LogFailure(const std::string& source, const std::string& fingerprint,
                                const base::Error& err) const {
  std::string key = err.Is(tailwind::kCodeNoCompiler) ? "unavailable" : source + '\0' + fingerprint;
  {
    std::lock_guard lk(mu_);
    if (!logged_.insert(key).second) return;
  }
  site_.Logf("Tailwind: {}: {}", source, err.message());
}

base::Result<std::string> Stylesheets::Stylesheet(const base::Context& ctx, const std::string& source,
                                                     std::string_view page, const std::string& fingerprint) const {
  const std::string cache = CachePath(source);
  if (!cache.empty()) {
    if (auto hit = ReadTailwindCache(cache, fingerprint)) return std::move(*hit);
  }
  std::lock_guard lk(compile_mu);
  if (!cache.empty()) {
    if (auto hit = ReadTailwindCache(cache, fingerprint)) return std::move(*hit);
  }
  auto css = Compile(ctx, page);
  if (!css) {
    LogFailure(source, fingerprint, css.error());
    return css;
  }
  if (!cache.empty()) {
    if (auto s = WriteTailwindCache(cache, fingerprint, *css); !s)
      site_.Logf("Tailwind: cache write failed: {}", s.error().message());
  }
  return css;
}

base::Result<std::string> Stylesheets::Compile(const base::Context& ctx, std::string_view page) const {
  const std::string bin = site_.InternalDir().empty() ? "" : fp::Join(site_.InternalDir(), "tailwind", "bin");
  return tailwind::CompileDocument(ctx, bin, page);
}

void Stylesheets::Handle(http::ResponseWriter& w, http::Request& r) const {
  const std::string path = r.PathValue("path");
  if (!base::ToLower(path).ends_with(".css")) {
    r.SetPathValue("path", "tailwindcss/" + path);
    return files_(w, r);
  }
  w.header().Set("Content-Type", "text/css; charset=utf-8");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.header().Set("Vary", "Referer");
  const std::vector<std::string> candidates = Candidates(r);
  if (auto kept = KeptAnswer(candidates.front())) return WriteSheet(w, r, kept->etag, kept->css);
  auto source =
      FindSource(candidates, [this](const std::string& path, const FileKey& key) { return MemoFresh(path, key); });
  if (!source) return WriteEmptyCSS(w);
  std::string fingerprint;
  std::shared_ptr<const std::string> css;
  if (!source->bytes) {
    // The file stands as it was read: the memo answers.
    std::lock_guard lk(mu_);
    auto it = memo_.find(source->path);
    if (it != memo_.end() && it->second.key == source->key) {
      fingerprint = it->second.fingerprint;
      css = it->second.css;
    }
  }
  if (!css && !source->bytes) {
    // The memo went in between: read the page after all.
    source = FindSource(candidates, [](const std::string&, const FileKey&) { return false; });
    if (!source || !source->bytes) return WriteEmptyCSS(w);
  }
  std::string page_hash;
  if (source->bytes) {
    page_hash = base::Sha256(*source->bytes);
    std::lock_guard lk(mu_);
    auto it = memo_.find(source->path);
    if (it != memo_.end() && it->second.page_hash == page_hash) {
      fingerprint = it->second.fingerprint;
      css = it->second.css;
    }
  }
  if (fingerprint.empty()) fingerprint = tailwind::Fingerprint(*source->bytes);
  const std::string etag = "\"" + fingerprint.substr(0, 32) + "\"";
  if (EtagMatches(r.header.Get("If-None-Match"), etag)) {
    w.header().Set("Cache-Control", "no-cache");
    w.header().Set("ETag", etag);
    w.WriteHeader(304);
    return;
  }
  if (!css) {
    // A page that goes away does not stop a compile others may wait for.
    auto made = Stylesheet(base::Background(), source->path, *source->bytes, fingerprint);
    if (!made) return WriteEmptyCSS(w);
    css = std::make_shared<const std::string>(std::move(*made));
  }
  {
    std::lock_guard lk(mu_);
    if (source->bytes) {
      if (memo_.size() >= kMaxMemo && !memo_.contains(source->path)) memo_.clear();
      memo_[source->path] = Memo{page_hash, fingerprint, css, source->key, StableAt(source->key)};
    }
    // The first page the request looks for, registered and stable: its
    // next requests are answered from memory (KeptAnswer).
    if (source->registered && source->candidate == 0 && StableAt(source->key)) {
      if (kept_.size() >= kMaxMemo && !kept_.contains(candidates.front())) kept_.clear();
      kept_[candidates.front()] = std::make_shared<const Kept>(
          Kept{source->named, source->path, source->resolved, source->key, etag, css});
    }
  }
  WriteSheet(w, r, etag, css);
}


site::RouteHandlers Stylesheets::Routes() const {
  return {
      {"GET /tailwindcss/{path...}", [this](http::ResponseWriter& w, http::Request& r) { Handle(w, r); }},
  };
}

}  // namespace fernwick::server::utility_css
