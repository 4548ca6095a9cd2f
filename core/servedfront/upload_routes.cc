// A page's uploads: the file of a multipart body stored in its document's
// assets folder (or, for the live-room service, the folder it names) under
// a content-hash name, and the stored files read back from "/_/uploads/".
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "core/pagetokens/rel_paths.h"
#include "core/platform/download_mark.h"
#include "core/served/paths.h"
#include "core/serveddocs/program_access.h"
#include "core/servedfront/answers.h"
#include "core/servedfront/file_sender.h"
#include "core/servedfront/file_types.h"
#include "core/servedfront/front.h"
#include "core/servedfront/page_routes.h"
#include "core/servedfront/save_request.h"
#include "core/servedupload/names.h"
#include "core/servedupload/refusal.h"
#include "core/servedupload/store.h"
#include "core/servedupload/upload_part.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/http/url.h"

namespace fernwick::servedfront {
namespace {

constexpr std::string_view kUploadsPrefix = "/_/uploads/";

base::Status Refuse(http::ResponseWriter& w, const http::Request& r, int status, std::string_view message) {
  OrderedObject o{{"msg", json::Value(message)},
                  {"msgType", json::Value("error")},
                  {"code", json::Value(servedupload::RefusalCode(status))}};
  const std::string body = TRY(JsonStringify(o));
  SendJSON(w, r, status, body);
  return base::Ok();
}

// A refusal answered; any other error returned unchanged.
base::Status Caught(http::ResponseWriter& w, const http::Request& r, const base::Error& e) {
  if (int status = servedupload::RefusalStatus(e); status != 0) return Refuse(w, r, status, e.message());
  return base::Fail(e);
}

// Reads what is left of the body and drops it.
void Drain(http::Request& r) {
  std::string scratch(64 * 1024, '\0');
  for (;;) {
    auto n = r.body().Read(scratch.data(), scratch.size());
    if (!n || *n == 0) return;
  }
}

// The Upload-Folder header: none when absent; the folder relative to the
// served folder ("" for its root); a refusal when it cannot be a folder.
base::Result<std::optional<std::string>> UploadFolderHeader(const http::Request& r) {
  const std::vector<std::string> values = r.header.Values("Upload-Folder");
  if (values.empty()) return std::optional<std::string>();
  auto decoded = http::PathUnescape(values.front());
  if (!decoded) return base::Fail(servedupload::Refusal(400, "Invalid upload folder"));
  std::string folder = *decoded;
  while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  if (!folder.empty()) TRY(served::ValidateSegments(folder));
  return std::optional<std::string>(std::move(folder));
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

SysTime ModTime(const struct stat& st) {
  return SysTime(std::chrono::duration_cast<SysTime::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                               std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// The address of a stored upload.
std::string UploadAddress(const std::optional<std::string>& doc_folder, const std::string& folder,
                          const std::string& name) {
  if (doc_folder) return fmt::format("/_/uploads/{}/{}", servedupload::StrictSegment(*doc_folder),
                                     servedupload::StrictSegment(name));
  std::string url = "/";
  std::string_view rest = folder;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    url += servedupload::StrictSegment(rest.substr(0, slash)) + "/";
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return url + servedupload::StrictSegment(name);
}

}  // namespace

base::Status ServeUpload(const RootServer& f, http::ResponseWriter& w, http::Request& r, std::string_view token) {
  const std::string page = DocumentURLHeader(r);
  std::optional<std::string> folder;
  if (page.empty() && token.empty()) {
    auto header = UploadFolderHeader(r);
    if (!header) return Caught(w, r, header.error());
    folder = std::move(*header);
  }
  std::string doc;
  if (!f.FromService(r)) {
    std::optional<std::string> authorized = f.AuthorizePageTarget(r, token, "", page);
    if (!authorized) return Refuse(w, r, 403, kTokenMismatch);
    doc = std::move(*authorized);
  } else if (!page.empty()) {
    doc = pagetokens::ResolveResourceFromHref(page);
  }
  if (doc.empty() && !folder) return Refuse(w, r, 400, "Document-URL header required.");

  std::string doc_path;
  if (!doc.empty()) {
    auto path = serveddocs::ResolveWriteTarget(f.registry(), doc);
    if (!path) return Caught(w, r, path.error());
    if (!IsRegularFile(*path)) return Refuse(w, r, 404, "That document does not exist.");
    doc_path = std::move(*path);
  } else {
    auto path = folder->empty() ? base::Result<std::string>(f.base_dir()) : f.registry().ResolveWrite(*folder);
    if (!path) return Caught(w, r, path.error());
    if (!IsFolder(*path)) return Refuse(w, r, 404, "That folder does not exist.");
  }

  auto part = servedupload::ReadUploadPart(r.body(), r.header.Get("Content-Type"), kMaxUploadBytes);
  Drain(r);
  if (!part) return Caught(w, r, part.error());
  if (!*part) return Refuse(w, r, 400, "No file to upload.");
  const std::string name = servedupload::NormalizeUploadName((*part)->filename);
  if (RefusedUploadPath(name)) return Refuse(w, r, 415, "That kind of file cannot be uploaded.");

  std::optional<std::string> assets;
  std::string target = folder.value_or(std::string());
  if (!doc.empty()) {
    assets = servedupload::AssetsFolderName(doc);
    target = "uploads/" + *assets;
  }
  auto target_path = target.empty() ? base::Result<std::string>(f.base_dir()) : f.registry().ResolveWrite(target);
  if (!target_path) return Caught(w, r, target_path.error());
  if (auto made = base::MkdirAll(*target_path, 0777); !made) return Caught(w, r, made.error());
  auto stored = servedupload::StoreUpload(f.registry(), target, name, (*part)->content, (*part)->sha256);
  if (!stored) return Caught(w, r, stored.error());
  if (!doc_path.empty()) (void)platform::KeepDownloadMark(doc_path, stored->path);

  json::Object upload{{"name", json::Value(stored->name)},
                      {"url", json::Value(UploadAddress(assets, target, stored->name))},
                      {"bytes", json::Value(static_cast<long long>(stored->bytes))},
                      {"access", json::Value("local")}};
  OrderedObject o{{"msg", json::Value("Uploaded")},
                  {"msgType", json::Value("success")},
                  {"uploads", json::Value(json::Array{json::Value(std::move(upload))})}};
  const std::string body = TRY(JsonStringify(o));
  SendJSON(w, r, 200, body);
  return base::Ok();
}

base::Status ServeUploadFile(const RootServer& f, http::ResponseWriter& w, http::Request& r) {
  const std::string decoded = TRY(served::DecodeOnce(r.url.EscapedPath()));
  if (!decoded.starts_with(kUploadsPrefix)) return base::Fail(served::PathError(404, served::kFileNotFound));
  const std::string rel = "uploads/" + decoded.substr(kUploadsPrefix.size());
  TRY(served::ValidateSegments(rel));
  const std::string path = TRY(f.registry().ResolveRead(rel));
  auto uploads = base::filepath::EvalSymlinks(base::filepath::Join(f.base_dir(), "uploads"));
  if (!uploads || !path.starts_with(*uploads + "/")) return base::Fail(served::PathError(404, served::kFileNotFound));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return base::Fail(served::PathError(404, served::kFileNotFound));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Fail(served::PathError(404, served::kFileNotFound));
  }
  w.header().Set("X-Content-Type-Options", "nosniff");
  if (EndsWithFold(path, ".svg") || EndsWithFold(path, ".svgz") || RefusedUploadPath(path))
    w.header().Set("Content-Disposition", "attachment");
  const std::string last = served::UpathBase(path);
  const std::string type = last.find('.') != std::string::npos ? MimeTypeFor(path) : "application/octet-stream";
  SendFileFrom(w, r, FileFacts{st.st_size, ModTime(st)}, type, FileBody{fd, {}});
  ::close(fd);
  return base::Ok();
}

}  // namespace fernwick::servedfront
