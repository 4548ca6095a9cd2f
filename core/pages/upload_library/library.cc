// POST /_/upload/{token}: a page stores a file in the uploads library;
// GET /_/uploads/{path...}: any page of the site loads it back.
#include "core/pages/upload_library/library.h"

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>

#include "core/system/platform/download_mark.h"
#include "core/pages/site/answers.h"
#include "core/pages/site/asset_rules.h"
#include "core/pages/session/root_dir.h"
#include "core/system/upload_store/names.h"
#include "core/system/upload_store/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/json_answer.h"
#include "lib/http/multipart.h"
#include "lib/http/serve_content.h"
#include "lib/json/value.h"

namespace fernwick::server::upload_library {

namespace fp = base::filepath;

namespace {

// 25 MiB of content; the body may carry 64 KiB of multipart framing more.
constexpr int64_t kMaxUploadContent = 25 << 20;
constexpr int64_t kMaxUploadBody = kMaxUploadContent + (64 << 10);
constexpr std::string_view kTooLarge = "File too large (max 25MB)";
constexpr std::string_view kNotStored = "Could not store the file";
// The buffer of an upload read only to be refused.
constexpr size_t kScratchSize = 64 << 10;

}  // namespace

void WriteUploadError(http::ResponseWriter& w, int status, std::string_view code, std::string_view message) {
  json::Object o;
  o.Set("code", json::Value(code));
  o.Set("msg", json::Value(message));
  o.Set("msgType", json::Value("error"));
  o.Set("ok", json::Value(false));
  (void)http::WriteJSON(w, status, json::Value(std::move(o)));
}

Library::Library(const site::Site& site) : site_(site) {}

base::Result<std::string> Library::Key() const {
  std::lock_guard lk(key_mu_);
  if (!key_.empty()) return key_;
  if (site_.UploadsDir().empty()) return base::Fail("server: no uploads library");
  key_ = TRY(uploads::LoadOrCreateLibraryKey(site_.UploadsDir()));
  return key_;
}

void Library::HandleUpload(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  if (site_.TrustedWriteRevoked(*doc)) return WriteError(w, 401, "invalid token");
  auto parts = http::NewMultipartReader(r, kMaxUploadBody);
  const std::string expected = "Expected one file part named \"file\"";
  if (!parts) return WriteUploadError(w, 400, "bad-request", expected);
  http::Part* part = nullptr;
  for (;;) {
    auto next = (*parts)->NextPart();
    if (!next) {
      if (next.error().Is(base::kTooLarge)) return WriteUploadError(w, 413, "too-large", kTooLarge);
      return WriteUploadError(w, 400, "bad-request", expected);
    }
    if (!*next) return WriteUploadError(w, 400, "bad-request", expected);
    if ((*next)->FormName() == "file" && !(*next)->FileName().empty()) {
      part = *next;
      break;
    }
  }
  uploads::SplitName name = uploads::SplitUploadName(part->FileName());
  if (RefusedUpload(base::ToLower(name.ext)))
    return WriteUploadError(w, 415, "unsupported-type", "That kind of file cannot be uploaded");

  // The content goes straight into a temporary file of the library while it
  // is digested, never held whole. When the library cannot take it, it is
  // still read to its end: a too-large or empty upload is refused as such
  // before the library's failure is answered (and logged).
  const std::string path = doc->Path();
  const std::string folder = uploads::AssetsFolderName(path);
  std::optional<uploads::UploadWriter> writer;
  std::optional<std::string> failure;  // the log line of the 500 to answer ("" for none)
  if (site_.UploadsDir().empty()) {
    failure = "";
  } else if (auto made = base::IsDir(site_.UploadsDir()) ? base::Status() : base::MkdirAll(site_.UploadsDir(), 0755); !made) {
    failure = fmt::format("Error creating the uploads library: {}", made.error().message());
  } else if (auto key = Key(); !key) {
    failure = fmt::format("Error reading the uploads library key: {}", key.error().message());
  } else if (auto begun = uploads::UploadWriter::Begin(site_.UploadsDir(), folder, *key, spare_.get()); !begun) {
    failure = fmt::format("Error storing upload in {}: {}", folder, begun.error().message());
  } else {
    writer.emplace(std::move(*begun));
  }
  std::unique_ptr<char[]> scratch;  // where the bytes go when nowhere else
  int64_t len = 0;
  for (;;) {
    std::span<char> buf;
    if (writer) {
      buf = writer->Buffer();
    } else {
      if (!scratch) scratch = std::make_unique_for_overwrite<char[]>(kScratchSize);
      buf = {scratch.get(), kScratchSize};
    }
    auto n = part->Read(buf.data(), buf.size());
    if (!n) {
      if (n.error().Is(base::kTooLarge)) return WriteUploadError(w, 413, "too-large", kTooLarge);
      return WriteUploadError(w, 400, "bad-request", "Could not read the upload");
    }
    if (*n == 0) break;
    len += static_cast<int64_t>(*n);
    if (len > kMaxUploadContent) return WriteUploadError(w, 413, "too-large", kTooLarge);
    if (!writer) continue;
    if (auto wrote = writer->Commit(*n); !wrote) {
      failure = fmt::format("Error storing upload in {}: {}", folder, wrote.error().message());
      writer.reset();  // removes the temporary file
    }
  }
  if (len == 0) return WriteUploadError(w, 400, "bad-request", "Empty file");
  if (failure) {
    if (!failure->empty()) site_.Logf("{}", *failure);
    return WriteUploadError(w, 500, "error", kNotStored);
  }
  // The writer's threads are stopped when it goes, after the answer.
  auto stored = writer->Finish(name.stem, name.ext);
  if (!stored) {
    site_.Logf("Error storing upload in {}: {}", folder, stored.error().message());
    return WriteUploadError(w, 500, "error", kNotStored);
  }
  if (auto mark = platform::KeepDownloadMark(path, fp::Join(site_.UploadsDir(), folder, *stored)); !mark)
    site_.Logf("Could not copy the download mark of {} to its upload {}: {}", path, *stored, mark.error().message());

  json::Object one;
  one.Set("access", json::Value("local"));
  one.Set("bytes", json::Value(len));
  one.Set("name", json::Value(*stored));
  one.Set("url",
          json::Value("/_/uploads/" + uploads::HostPathSegment(folder) + "/" + uploads::HostPathSegment(*stored)));
  json::Array list;
  list.push_back(json::Value(std::move(one)));
  json::Object o;
  o.Set("msg", json::Value("Uploaded"));
  o.Set("msgType", json::Value("success"));
  o.Set("ok", json::Value(true));
  o.Set("uploads", json::Value(std::move(list)));
  w.header().Set("Cache-Control", "no-store");
  (void)http::WriteJSON(w, 200, json::Value(std::move(o)));
}

void Library::HandleRead(http::ResponseWriter& w, http::Request& r) const {
  if (site_.UploadsDir().empty()) return http::ErrorStatus(w, 404);
  auto root = session::RootDir::Open(site_.UploadsDir());
  if (!root) return http::ErrorStatus(w, 404);
  const std::string rel = r.PathValue("path");
  for (const std::string& seg : base::Split(rel, "/"))
    if (seg.starts_with(".")) return http::ErrorStatus(w, 404);
  auto file = root->OpenFile(rel);
  if (!file) return http::ErrorStatus(w, 404);
  auto st = file->Stat();
  if (!st || !S_ISREG(st->st_mode)) return http::ErrorStatus(w, 404);
  const std::string name = fp::Base(rel);
  SetAssetHeaders(w, name, RefusedUpload(base::ToLower(fp::Ext(name))));
  auto mtime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st->st_mtim.tv_sec) + std::chrono::nanoseconds(st->st_mtim.tv_nsec)));
  http::FileSource source(file->fd(), st->st_size);
  http::ServeContent(w, r, name, mtime, source);
}


site::RouteHandlers Library::Routes() const {
  return {
      {"POST /_/upload/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleUpload(w, r); }},
      {"GET /_/uploads/{path...}", [this](http::ResponseWriter& w, http::Request& r) { HandleRead(w, r); }},
  };
}

}  // namespace fernwick::server::upload_library
