// The save route of served pages: who may write which document, what is a
// page, the page's If-Match against the document as it is now, and the
// write through the folder's commit host, answered in one JSON form.

#include <fmt/format.h>

#include <algorithm>

#include "core/served/commits/commit_errors.h"
#include "core/served/commits/commit_host.h"
#include "core/served/commits/early_keep.h"
#include "core/served/commits/page_marks.h"
#include "core/served/commits/placed_pages.h"
#include "core/shared/html_edits/banner.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/paths.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/answers/answers.h"
#include "core/served/front/front.h"
#include "core/served/answers/root_tag.h"
#include "core/served/answers/save_ahead.h"
#include "core/served/answers/save_request.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/pass_times.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/base/utf8.h"
#include "lib/http/reader.h"

namespace fernwick::servedfront {
namespace {

// The pass-on headers a commit hands the live-room service.
constexpr std::string_view kPassOn[] = {"If-Match", "Blockeditor-Conversion", "Blockeditor-Write",
                                        "Blockeditor-Format"};

base::Status AnswerSave(http::ResponseWriter& w, const http::Request& r, int status, const OrderedObject& o) {
  std::string body = TRY(JsonStringify(o));
  SendJSON(w, r, status, body);
  return base::Ok();
}

base::Status RefuseSave(http::ResponseWriter& w, const http::Request& r, int status, std::string_view msg,
                    std::string_view code = {}) {
  OrderedObject o{{"msg", json::Value(msg)}, {"msgType", json::Value("error")}};
  if (!code.empty()) o.push_back({"code", json::Value(code)});
  return AnswerSave(w, r, status, o);
}

std::optional<int64_t> FileMtimeNs(const std::string& path) { return commits::MtimeNs(path); }

base::PassTime body_pass("folder.body");
base::PassTime utf8_pass("folder.utf8");

}  // namespace

std::optional<SaveConflict> RootServer::JudgeIfMatch(const std::string& path, const std::string& name,
                                                     std::string_view if_match, const std::string* logical_now,
                                                     std::string_view tag_now) const {
  std::string read;
  if (logical_now == nullptr) {
    auto current = commits::CurrentLogical(base_dir_, name, path);
    if (!current) return SaveConflict{500, "", "", ""};
    read = current->value_or(std::string());
    logical_now = &read;
  }
  const std::string& logical = *logical_now;
  const std::string tag = !tag_now.empty() ? std::string(tag_now) : specwire::Etag(logical);
  if (specwire::IfMatchSatisfiedByTag(if_match, tag, logical.empty())) return std::nullopt;
  SaveConflict c;
  c.etag = tag;
  if (auto host = commits_.lock()) {
    const served::EtagRecord rec = host->store().Etag(path);
    const std::optional<int64_t> mtime = FileMtimeNs(path);
    if (rec.found && rec.Writer != "api" && rec.Etag == tag && rec.MtimeNs && mtime && *rec.MtimeNs == *mtime)
      c.changed_by = "another-tab";
    c.save_id = host->store().SaveReceipt(path, tag);
  }
  return c;
}

base::Status RootServer::WriteConflict(http::ResponseWriter& w, const http::Request& r, const std::string& name,
                                       const SaveConflict& c) const {
  if (c.status == 500)
    return RefuseSave(w, r, 500, fmt::format("Could not read {} to check it against your copy.", name));
  OrderedObject o{{"msg", json::Value(fmt::format("{} changed since you last loaded it. Your version was not saved.", name))},
                  {"msgType", json::Value("error")},
                  {"code", json::Value("conflict")},
                  {"etag", json::Value(c.etag)}};
  if (!c.changed_by.empty()) o.push_back({"changedBy", json::Value(c.changed_by)});
  if (!c.save_id.empty()) o.push_back({"saveId", json::Value(c.save_id)});
  return AnswerSave(w, r, c.status, o);
}

base::Status RootServer::ServeSave(http::ResponseWriter& w, http::Request& r, std::string_view route_token) {
  // 1. The body, at most the save limit; nothing else is answered first.
  r.LimitBody(static_cast<int64_t>(kMaxSaveBytes));
  // (The length the request claims bounds the buffer; it grows as the
  // bytes come, so a claim with nothing behind it holds nothing.)
  const size_t hint = r.content_length > 0 ? std::min<size_t>(r.content_length, kMaxSaveBytes) : 0;
  // The temporary of the page the request's header names is made beside
  // the read, and a large page's body is followed as it comes (its digest
  // made and its temporary written meanwhile); every body has its served
  // attributes taken off as its first block comes, when that block holds
  // its start tag (save_ahead.h).
  // Held for this save only: a front outliving its folder's mount writes nothing.
  std::shared_ptr<commits::CommitHost> host = commits_.lock();
  std::string ahead_path;
  if (auto named = AuthorizePageTarget(r, route_token, "", DocumentURLHeader(r)); host && named && !named->empty()) {
    if (auto resolved = serveddocs::ResolveWriteTarget(*registry_, *named)) ahead_path = std::move(*resolved);
  }
  SaveAhead ahead(std::move(ahead_path), hint, /*follow=*/hint >= commits::kLargePageBytes,
                  host ? &host->spares() : nullptr);
  auto read = [&] {
    base::TimedPass timed(body_pass);
    return ahead.Read(r.body());
  }();
  if (!read) {
    if (!read.error().Is(base::kTooLarge)) return base::Fail(read.error());
    w.header().Set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
    w.header().Set("X-Content-Type-Options", "nosniff");
    SendText(w, r, 413, kPayloadTooLargePage);
    return base::Ok();
  }
  const std::string& body = ahead.page();

  // 2-5. The target, then what the body is.
  const std::string page_url = DocumentURLHeader(r);
  const std::optional<std::string> target = AuthorizePageTarget(r, route_token, "", page_url);
  if (!target) return RefuseSave(w, r, 403, kTokenMismatch);
  if (target->empty()) return RefuseSave(w, r, 400, "Document-URL header required.");
  if (IsJSONContentType(r.header.Get("Content-Type")))
    return RefuseSave(w, r, 415, "/_/save takes the document as text, not JSON.", "unsupported-type");
  // A page's bytes are stored as sent or not at all: replacing what is not
  // UTF-8 would change a program's bytes without a word.
  const bool utf8 = [&] {
    base::TimedPass timed(utf8_pass);
    return ahead.StrippedPartUTF8() && base::ValidUTF8InParts(body);
  }();
  if (!utf8) return RefuseSave(w, r, 422, kNotUTF8, "invalid-document");
  if (!ScanRootHtmlTag(body).found)
    return RefuseSave(w, r, 422, "Not a complete HTML document with a top-level <html> element.", "invalid-document");
  if (!host) return base::Fail("servedfront: the folder has no commit host");

  const auto [user_driven, user_driven_set] = UserDrivenFromHeader(r);
  const std::string save_id = SaveIDHeader(r);

  // 6-7. The file, under its path lock until answered.
  const std::string& name = *target;
  auto resolved = serveddocs::ResolveWriteTarget(*registry_, name);
  if (!resolved) {
    const int status = served::PathErrorStatus(resolved.error());
    return RefuseSave(w, r, status == 0 ? 400 : status, resolved.error().message());
  }
  const std::string path = std::move(*resolved);
  commits::CommitRequest req;
  req.Kind = "browser-save";
  req.Name = name;
  req.Text = true;
  req.UserDriven = user_driven;
  req.UserDrivenSet = user_driven_set;
  req.SaveID = save_id;
  for (std::string_view h : kPassOn) {
    const std::string v = r.header.Get(h);
    if (!v.empty()) req.Headers[base::ToLower(h)] = v;
  }
  // (The version its last save is still keeping is taken over: the lane
  // waits for it only before its rename.)
  served::HeldLock lock = served::PackagePathLocks().LockTakingTail(path, &req.Tail);

  // 8. The file as it is now: as the last save placed it or the last page
  // load read it, while nobody touched it since (placed_pages.h), else read.
  bool vanished = false;
  bool missing = false;
  std::string tag_now;
  // A plain page's logical form is the note's bytes, shared.
  if (auto placed = commits::SharedPlacedPages().Current(path)) {
    if (placed->plain) {
      // Nothing composes into a page without a region: its logical form is
      // its bytes (the folder's page state is read all the same, as
      // served::LogicalDocument reads it, so an unreadable one still fails).
      if (served::ReadPageState(base_dir_, name, "", /*exact=*/false)) {
        tag_now = placed->Etag();
        req.DataLossPrev = base::SharedBytes(placed->bytes);
      }
    } else if (auto logical = served::LogicalDocument(base_dir_, name, *placed->bytes)) {
      // The page's tag is the leading digits of its bytes' digest when
      // nothing was composed into it.
      if (*logical == *placed->bytes) tag_now = placed->Etag();
      req.DataLossPrev = std::move(*logical);
    }
  } else if (auto current = commits::ReadBytes(path); current && !*current) {
    missing = true;
    vanished = host->store().LastObserved(path).has_value();
  } else if (current) {
    // (A file changed outside since it was last seen is saved over like
    // any other; the replaced bytes are kept as a version by the lane.)
    if (auto logical = served::LogicalDocument(base_dir_, name, **current)) req.DataLossPrev = std::move(*logical);
  }

  // 9-11. The folder, the vanished file, the page's If-Match.
  if (auto gone = host->FolderGone(); !gone) {
    if (commits::IsMovedOrDeleted(gone.error()))
      return RefuseSave(w, r, 409, commits::kMovedOrDeletedMessage, commits::kMovedOrDeleted);
    return RefuseSave(w, r, 500, "Server error saving file: " + gone.error().message());
  }
  if (vanished) return RefuseSave(w, r, 409, commits::kMovedOrDeletedMessage, commits::kMovedOrDeleted);
  if (r.header.Has("If-Match")) {
    // The file as read above, under the same lock (a missing one is empty).
    const std::string empty;
    const std::string* now = req.DataLossPrev ? &req.DataLossPrev->str() : missing ? &empty : nullptr;
    if (auto conflict = JudgeIfMatch(path, name, r.header.Get("If-Match"), now, tag_now))
      return WriteConflict(w, r, name, *conflict);
  }

  // 12. The save goes ahead: the page it writes over, when its history
  // holds none yet (its first save), is kept from now on (early_keep.h).
  req.KeptAhead = host->KeepOutsideAhead(name, path);

  // 13. The page as it is stored: no served attribute, boot script, banner
  // or local runtime address.
  // (One pass tells what of these the page may hold.)
  // (A stripped page is looked at while the side work on it ends.)
  const bool stripped = ahead.Stripped();
  std::optional<commits::PageMarks> marked;
  if (stripped) marked = commits::MarksOf(ahead.page());
  std::string page = stripped ? ahead.TakePage() : htmlutil::StripToken(ahead.TakePage());
  commits::PageMarks found = marked ? *marked : commits::MarksOf(page);
  // A page stored as it came goes through what was made of it meanwhile.
  if (stripped && !found.banner && !found.addresses) {
    if (served::AtomicTemp* temp = ahead.Temp()) {
      req.TempAhead = [temp] { return temp; };
      req.BytesWrittenAhead = temp->filled() > 0;
    }
    req.DigestFrom = ahead.Digest();
  }
  if (found.banner) {
    page = htmlutil::StripBanner(std::move(page));
    found = commits::MarksOf(page);
  }
  commits::PageMarks marks;
  req.Bytes = host->CanonicalForWrite(std::move(page), found, &marks);
  if (!marks.addresses) req.Marks = marks;

  // 14. The write.
  auto res = host->CommitLocked(req, "save", "save", path);
  // (The page kept ahead is in the history before the lock goes, whether
  // the lane took it or not, and no longer the page's own file.)
  if (req.KeptAhead) (void)req.KeptAhead->Unshare();
  if (!res) {
    if (commits::IsMovedOrDeleted(res.error()))
      return RefuseSave(w, r, 409, commits::kMovedOrDeletedMessage, commits::kMovedOrDeleted);
    return RefuseSave(w, r, 500, "Server error saving file: " + res.error().message());
  }
  if (res->Refusal) {
    const commits::ServiceRefusal& refusal = *res->Refusal;
    for (const auto& [k, v] : refusal.Headers) w.header().Set(k, v);
    SendJSON(w, r, refusal.Status, refusal.Body.empty() ? std::string_view("{}") : std::string_view(refusal.Body));
    return base::Ok();
  }
  if (res->Outcome == commits::kRefused) {
    if (res->Reason == "stale-blockeditor-lineage")
      return RefuseSave(w, r, 409, "This page has newer edits on this computer. Reload it, then save again.",
                    "stale-blockeditor-lineage");
    return RefuseSave(w, r, 409, fmt::format("{} could not be saved.", name), res->Reason);
  }

  // 15. Saved.
  // (The lane stores a page it was given without address or region as it
  // is: one without a stylesheet link then has none to refresh.)
  const bool no_link = req.Marks && !req.Marks->region && !req.Marks->stylesheet && !req.Admitted;
  if (stylesheets_ && !no_link) {
    const std::string_view stored = res->Stored.empty() ? std::string_view(req.Bytes) : res->Stored.view();
    if (std::string css = commits::TailwindCSSName(stored); !css.empty())
      stylesheets_->Refresh(css, std::string(stored));
  }
  OrderedObject o{{"msg", json::Value("Saved")}, {"msgType", json::Value("success")}, {"etag", json::Value(res->Etag)}};
  if (!save_id.empty()) o.push_back({"saveId", json::Value(save_id)});
  if (r.header.Get("Prefer") == "return=representation" && res->HasFile)
    o.push_back({"html", json::Value(res->File.str())});
  return AnswerSave(w, r, 200, o);
}

}  // namespace fernwick::servedfront
