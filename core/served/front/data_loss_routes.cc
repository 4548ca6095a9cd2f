// The data-loss guard's routes of a page: reading the document's pending
// event and sending the person's choice (dismiss, revert, restore,
// put-back). The judgement and the resolution are the served guard's; a
// choice runs under the document's path lock, so it never interleaves with
// a save or restore of the same document, and its write-back goes through
// the commit host's replace lane.
#include "core/served/page_tokens/rel_paths.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/paths.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/front/front.h"
#include "core/served/answers/version_answers.h"
#include "core/served/guard/guard.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::servedfront {
namespace {

constexpr size_t kMaxBody = 1048576;
constexpr size_t kMaxPage = 67108864;  // a larger page is read as empty
constexpr std::string_view kFileRequired = "file required";
constexpr std::string_view kBadChoice = "choice must be dismiss | revert | restore | put-back";

// A document the guard judges: its path in the folder and its file.
struct GuardFile {
  std::string Name;
  std::string Path;
};

// The body of a choice: none when it was not JSON or empty.
struct DataLossBody {
  std::optional<json::Value> value;
  bool too_large = false;
};

std::string BodyText(const std::optional<json::Value>& body, std::string_view key) {
  if (!body || !body->IsObject()) return "";
  const json::Value* v = body->Find(key);
  return v && v->IsString() ? v->string() : "";
}

base::Status DataLossAnswer(http::ResponseWriter& w, const http::Request& r, int status, const OrderedObject& o) {
  return VersionJSON(w, r, status, o);
}

base::Status DataLossError(http::ResponseWriter& w, const http::Request& r, int status, std::string_view message) {
  return DataLossAnswer(w, r, status, {{"error", json::Value(std::string(message))}});
}

// The document's current bytes; a missing, unreadable or oversized file, or
// one that is no regular file, reads as empty.
std::string CurrentText(const std::string& path) {
  auto info = base::Stat(path);
  if (!info || !info->is_regular) return "";
  return base::ReadFileLimited(path, kMaxPage).value_or("");
}

// The event as the page reads it: "paths" and "preview" null when empty,
// "canPutBack" only when true.
json::Value EventJSON(const dataguard::ClientEvent& e) {
  json::Value v = dataguard::ClientEventJSON(e);
  json::Object& o = v.object();
  if (json::Value* summary = o.Find("lossSummary"); summary && e.Summary.Paths.empty())
    summary->Set("paths", json::Value(nullptr));
  if (e.Preview.empty()) o.Set("preview", json::Value(nullptr));
  if (!e.CanPutBack) o.Erase("canPutBack");
  return v;
}

}  // namespace

namespace {

// The guard file a request names without a token: the "file" query value,
// else the body's "file", else the page address header.
std::optional<GuardFile> ResolveGuardFile(const served::ConsentRegistry& registry, const http::Request& r,
                                          const std::optional<json::Value>& body) {
  std::string named = r.QueryValue("file");
  if (named.empty()) named = BodyText(body, "file");
  if (named.empty()) named = PageAddressHeader(r);
  if (named.empty()) return std::nullopt;
  const std::string doc = pagetokens::ResolveResourceFromHref(named);
  if (doc.empty()) return std::nullopt;
  auto path = serveddocs::ResolveWriteTarget(registry, doc);
  if (!path) return std::nullopt;
  return GuardFile{doc, *path};
}

std::optional<GuardFile> ResolveTarget(const served::ConsentRegistry& registry, const std::string& doc) {
  auto path = serveddocs::ResolveWriteTarget(registry, doc);
  if (!path) return std::nullopt;
  return GuardFile{doc, *path};
}

base::Result<DataLossBody> ReadDataLossBody(http::Request& r) {
  DataLossBody out;
  if (!IsJSONContentType(r.header.Get("Content-Type"))) return out;
  r.LimitBody(kMaxBody);
  auto text = http::ReadAll(r.body());
  if (!text) {
    if (text.error().Is(base::kTooLarge)) {
      out.too_large = true;
      return out;
    }
    return std::unexpected(text.error());
  }
  if (base::TrimSpace(*text).empty()) return out;
  auto parsed = json::Read(*text);
  if (!parsed || !(parsed->IsObject() || parsed->IsArray())) return base::Fail(served::PathError(400, "Bad request"));
  out.value = std::move(*parsed);
  return out;
}

}  // namespace

base::Status RootServer::ServeDataLossGet(http::ResponseWriter& w, http::Request& r, std::string_view token) {
  w.header().Set("Cache-Control", "no-store");
  std::optional<GuardFile> file;
  if (!token.empty()) {
    std::string token_rel;
    if (!tokens_->Lookup(token, &token_rel)) return DataLossError(w, r, 401, "invalid token");
    for (const std::string& named : {r.QueryValue("file"), PageAddressHeader(r)}) {
      if (named.empty()) continue;
      if (!pagetokens::HrefIsThisOrigin(named, r.host) ||
          !NamesTokenPage(token, token_rel, pagetokens::ResolveResourceFromHref(named)))
        return DataLossError(w, r, 403, kTokenMismatch);
    }
    file = ResolveTarget(*registry_, token_rel);
  } else {
    file = ResolveGuardFile(*registry_, r, std::nullopt);
  }
  if (!file) return DataLossAnswer(w, r, 200, {{"event", json::Value(nullptr)}});
  servedguard::GuardLive fallback;
  servedguard::GuardLive* live = history_.guard ? history_.guard.get() : &fallback;
  const std::string current = CurrentText(file->Path);
  if (!current.empty()) servedguard::CatchUpOutsideEdit(base_dir_, file->Name, current, live);
  auto event = servedguard::GetGuardEvent(base_dir_, file->Name, current, live);
  return DataLossAnswer(w, r, 200, {{"event", event ? EventJSON(*event) : json::Value(nullptr)}});
}

base::Status RootServer::ServeDataLossPost(http::ResponseWriter& w, http::Request& r, std::string_view segment) {
  const DataLossBody body = TRY(ReadDataLossBody(r));
  if (body.too_large) {
    w.header().Set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
    w.header().Set("X-Content-Type-Options", "nosniff");
    SendText(w, r, 413, kPayloadTooLargePage);
    return base::Ok();
  }
  std::string path_token;
  if (!segment.empty() && !public_host_.empty() && tokens_->Lookup(segment, nullptr))
    path_token = std::string(segment);
  std::optional<GuardFile> file;
  if (!public_host_.empty() && !FromService(r)) {
    auto target = AuthorizePageTarget(r, path_token, "", PageAddressHeader(r));
    if (!target) return DataLossError(w, r, 403, kTokenMismatch);
    const std::optional<std::string> token = RequestToken(r, path_token);
    std::string token_rel;
    const bool known = token && tokens_->Lookup(*token, &token_rel);
    for (const std::string& named : {r.QueryValue("file"), BodyText(body.value, "file")}) {
      if (named.empty()) continue;
      if (!known || !pagetokens::HrefIsThisOrigin(named, r.host) ||
          !NamesTokenPage(*token, token_rel, pagetokens::ResolveResourceFromHref(named)))
        return DataLossError(w, r, 403, kTokenMismatch);
    }
    file = ResolveTarget(*registry_, *target);
  } else {
    file = ResolveGuardFile(*registry_, r, body.value);
  }
  if (!file) return DataLossError(w, r, 400, kFileRequired);
  std::string id = path_token.empty() ? std::string(segment) : "";
  if (id.empty()) id = BodyText(body.value, "id");
  const std::string choice = BodyText(body.value, "choice");
  if (choice != "dismiss" && choice != "revert" && choice != "restore" && choice != "put-back")
    return DataLossError(w, r, 400, kBadChoice);

  served::HeldLock lock = served::PackagePathLocks().Lock(file->Path);
  const std::string current = CurrentText(file->Path);
  std::string stored;
  auto write_back = [&](const std::string& page) -> base::Status {
    commits::CommitResult res = TRY(PublishHostWrite(file->Name, file->Path, page, false, false, "guard-restore"));
    if (res.Outcome == commits::kRefused) return base::Fail("guard write-back refused: " + res.Reason);
    if (!res.Stored.empty()) stored = std::move(res.Stored);
    return base::Ok();
  };
  servedguard::GuardLive fallback;
  servedguard::GuardLive* live = history_.guard ? history_.guard.get() : &fallback;
  const servedguard::ResolveAnswer a =
      servedguard::ResolveGuard(base_dir_, file->Name, id, choice, current, write_back, live);
  if (!a.ok) return DataLossError(w, r, a.http ? a.http : 400, a.message);
  if (!stored.empty() && history_.noteDocumentSaved) history_.noteDocumentSaved(RealOr(file->Path), stored);
  return DataLossAnswer(
      w, r, 200, {{"ok", json::Value(true)}, {"choice", json::Value(choice)}, {"status", json::Value(a.status)}});
}

}  // namespace fernwick::servedfront
