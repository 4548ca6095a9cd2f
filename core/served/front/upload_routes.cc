// A page's uploads: the file of a multipart body stored in its document's
// assets folder (or, for the live-room service, the folder it names) under
// a content-hash name, and the stored files read back from "/_/uploads/".
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <span>
#include <string>

#include "core/served/page_tokens/rel_paths.h"
#include "core/system/platform/download_mark.h"
#include "core/served/storage/paths.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/answers/answers.h"
#include "core/served/answers/file_sender.h"
#include "core/served/answers/file_types.h"
#include "core/served/front/front.h"
#include "core/served/front/page_routes.h"
#include "core/served/answers/save_request.h"
#include "core/served/uploads/names.h"
#include "core/system/upload_store/names.h"
#include "core/served/uploads/refusal.h"
#include "core/served/uploads/store.h"
#include "core/served/uploads/upload_part.h"
#include "lib/base/confined_dir.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"
#include "core/served/front/stat_facts.h"

namespace fernwick::servedfront {
namespace {

constexpr std::string_view kUploadsPrefix = "/_/uploads/";

base::Status RefuseUpload(http::ResponseWriter& w, const http::Request& r, int status, std::string_view message) {
  OrderedObject o{{"msg", json::Value(message)},
                  {"msgType", json::Value("error")},
                  {"code", json::Value(servedupload::RefusalCode(status))}};
  const std::string body = TRY(JsonStringify(o));
  SendJSON(w, r, status, body);
  return base::Ok();
}

// A refusal answered; any other error returned unchanged.
base::Status Caught(http::ResponseWriter& w, const http::Request& r, const base::Error& e) {
  if (int status = servedupload::RefusalStatus(e); status != 0) return RefuseUpload(w, r, status, e.message());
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

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The address of a stored upload.
std::string UploadAddress(const std::optional<std::string>& doc_folder, const std::string& folder,
                          const std::string& name) {
  if (doc_folder) return fmt::format("/_/uploads/{}/{}", uploads::HostPathSegment(*doc_folder),
                                     uploads::HostPathSegment(name));
  std::string url = "/";
  std::string_view rest = folder;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    url += uploads::HostPathSegment(rest.substr(0, slash)) + "/";
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return url + uploads::HostPathSegment(name);
}

// The real path of a folder of the served folder ("" for the folder itself).
base::Result<std::string> Resolved(const RootServer& f, const std::string& folder) {
  if (folder.empty()) return f.base_dir();
  return f.registry().ResolveWrite(folder);
}

// Takes the file part of an upload: cleans its name, refuses the kinds of
// file a page may not upload, makes the target folder and writes the bytes
// into a temporary there as they come.
class Receiver : public servedupload::PartSink {
 public:
  Receiver(const RootServer& f, std::string target) : f_(f), target_(std::move(target)) {}
  base::Status Open(std::string_view raw_filename) override {
    name = servedupload::NormalizeUploadName(raw_filename);
    if (RefusedUploadPath(name)) return base::Fail(servedupload::Refusal(415, "That kind of file cannot be uploaded."));
    const std::string path = TRY(Resolved(f_, target_));
    TRY(base::MkdirAll(path, 0777));
    // Resolved again now that it exists, as the stored names will be.
    const std::string dir = TRY(Resolved(f_, target_));
    file.emplace(TRY(servedupload::UploadFile::Create(dir, name)));
    return base::Ok();
  }
  base::Status Write(std::string_view bytes) override { return file->Write(bytes); }
  base::Status WritePieces(std::span<const std::string_view> pieces) override { return file->Write(pieces); }

  std::string name;
  std::optional<servedupload::UploadFile> file;

 private:
  const RootServer& f_;
  std::string target_;
};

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
    if (!authorized) return RefuseUpload(w, r, 403, kTokenMismatch);
    doc = std::move(*authorized);
  } else if (!page.empty()) {
    doc = pagetokens::ResolveResourceFromHref(page);
  }
  if (doc.empty() && !folder) return RefuseUpload(w, r, 400, "Document-URL header required.");

  std::string doc_path;
  if (!doc.empty()) {
    auto path = serveddocs::ResolveWriteTarget(f.registry(), doc);
    if (!path) return Caught(w, r, path.error());
    if (!IsRegularFile(*path)) return RefuseUpload(w, r, 404, "That document does not exist.");
    doc_path = std::move(*path);
  } else {
    auto path = Resolved(f, *folder);
    if (!path) return Caught(w, r, path.error());
    if (!IsFolder(*path)) return RefuseUpload(w, r, 404, "That folder does not exist.");
  }

  std::optional<std::string> assets;
  std::string target = folder.value_or(std::string());
  if (!doc.empty()) {
    assets = uploads::AssetsFolderName(doc);
    target = "uploads/" + *assets;
  }
  Receiver receiver(f, target);
  auto part = servedupload::ReadUploadPart(r.body(), r.header.Get("Content-Type"), kMaxUploadBytes, receiver);
  Drain(r);
  if (!part) return Caught(w, r, part.error());
  if (!*part) return RefuseUpload(w, r, 400, "No file to upload.");
  servedupload::UploadFile& file = *receiver.file;
  if (auto synced = file.Sync(); !synced) return Caught(w, r, synced.error());
  auto stored = servedupload::StoreUpload(f.registry(), target, receiver.name, file, (*part)->sha256);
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
  std::vector<std::string> segs = TRY(served::ValidateSegments("uploads/" + decoded.substr(kUploadsPrefix.size())));
  segs.erase(segs.begin());
  if (segs.empty()) return base::Fail(served::PathError(404, served::kFileNotFound));
  const std::string rel = base::Join(segs, "/");
  // The uploads folder is where its real path lies, also when the served
  // folder holds it as a link: uploads were stored through that link and
  // its pages load them from here. That place is judged like any other
  // read and then opened with no link on the way, so a folder swapped for
  // a link after the judgement fails rather than leads elsewhere. Beneath
  // it the kernel opens the file in one step with no link on the way, and
  // a pipe is opened without waiting for a writer and then refused.
  const std::string dir = TRY(f.registry().ResolveRead("uploads"));
  auto uploads = base::ConfinedDir::OpenWithoutLinks(dir);
  if (!uploads) return base::Fail(served::PathError(404, served::kFileNotFound));
  struct stat st {};
  auto fd = uploads->OpenRegular(rel, st);
  if (!fd) return base::Fail(served::PathError(404, served::kFileNotFound));
  w.header().Set("X-Content-Type-Options", "nosniff");
  if (EndsWithFold(rel, ".svg") || EndsWithFold(rel, ".svgz") || RefusedUploadPath(rel))
    w.header().Set("Content-Disposition", "attachment");
  const std::string last = served::UpathBase(rel);
  const std::string type = last.find('.') != std::string::npos ? MimeTypeFor(rel) : "application/octet-stream";
  SendFileFrom(w, r, FileFacts{st.st_size, ModTime(st)}, type, FileBody{*fd, {}});
  base::CloseDescriptor(*fd);
  return base::Ok();
}

}  // namespace fernwick::servedfront
