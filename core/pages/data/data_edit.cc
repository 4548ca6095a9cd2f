// The data edit engine (see data_write.h).
//
// Order of the steps under the write lock: the page's last publication,
// owner test, the stored bytes, the If-Match check, the write-back or sheet
// patch, then the commit: the stored form, the page-format floor,
// admission, the live page tag and the commit record, the read-required
// check, the replaced bytes in the history, the atomic write and the page
// state.
//
// Versions follow the save road (save_road.cc): the replaced bytes are in
// the history before the rename (when asked to be kept, or whenever the
// newest version is not them), and the written bytes become the newest
// version after the lock, on the site's publication queue, which the
// page's next write waits for. A failed write therefore never leaves a
// version of bytes that did not reach the disk, and a kill at any point
// leaves every acknowledged write on disk or in the history.
#include "core/pages/data/data.h"

#include <mutex>

#include "core/data/rules/document.h"
#include "core/data/values/errors.h"
#include "core/data/rules/extract.h"
#include "core/data/rules/relaxed_rules.h"
#include "core/data/commit_record/read.h"
#include "core/data/rules/write_document.h"
#include "core/history/loss_guard/destruction.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/measures.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/history/admission/floor.h"
#include "core/history/admission/live_tags.h"
#include "core/history/admission/page_inspection.h"
#include "core/history/admission/page_tag.h"
#include "core/history/admission/write_admission.h"
#include "core/pages/data/data_write.h"
#include "core/pages/site/save_answers.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/beside.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"

namespace fernwick::server {
namespace pa = pageadmission;

namespace {

// Room beyond a page's bytes for what a data write adds to it.
constexpr size_t kWriteRoom = 4 << 10;

json::Value Texts(const std::vector<std::string>& texts) {
  json::Value out{json::Array{}};
  for (const auto& t : texts) out.Append(json::Value(t));
  return out;
}

DataRefusal RefuseWith(base::Error err, int status, WriteErrorBody body) {
  return DataRefusal{std::move(err), [status, body = std::move(body)](http::ResponseWriter& w) {
                       WriteWriteError(w, status, body);
                     }};
}

DataRefusal RefuseData(base::Error err, int kind) {
  auto [status, body] = MapDataError(err, kind);
  return DataRefusal{std::move(err), [status, body](http::ResponseWriter& w) { WriteDataError(w, status, body); }};
}

// A refused write-back or patch.
DataRefusal RefuseWriteBack(const base::Error& err, int status, const WriteErrorBody& body) {
  if (err.Is(dataapi::kNoRulesTag) || err.Is(kNoApiRulesTagCode))
    return RefuseWith(base::Error("server: the document has no api rules tag", dataapi::kNoRulesTag), status, body);
  if (status >= 500) return RefuseWith(err, status, body);
  return RefuseAs(err, status, body);
}

// The island of a page (its token attributes removed), none when it holds no data.
std::optional<dataapi::Value> IslandOf(std::string_view page) {
  auto island = dataguard::ExtractIsland(htmlutil::StripToken(std::string(page)));
  if (!island || !*island) return std::nullopt;
  return std::move(**island);
}

}  // namespace

// A refusal with a status of its own, as program access receives it:
// "server: " and the answer's message, its record wrapping the cause.
DataRefusal RefuseAs(base::Error cause, int status, const WriteErrorBody& body) {
  std::string code = body.code.empty() ? "data_refused" : body.code;
  DataRefusal r = RefuseWith(base::Error("server: " + body.message, code), status, body);
  r.refused = DataRefusedError{status, std::move(code), body.message, std::move(cause)};
  return r;
}


std::pair<int, WriteErrorBody> MapWriteError(const base::Error& err, const dataapi::WriteDetails* details) {
  static const dataapi::WriteDetails kNone;
  const dataapi::WriteDetails& d = details ? *details : kNone;
  if (err.Is(dataapi::kNoRulesTag) || err.Is(kNoApiRulesTagCode))
    return {400, {.error = "No api rules tag", .message = "This page has no rules tag with data-rules-name~=\"api\"."}};
  if (err.Is(dataapi::kWriteRejected)) {
    json::Object o;
    o.Set("unknownKeys", Texts(d.unknown_keys));
    json::Value unmatched{json::Array{}};
    for (const auto& u : d.unmatched)
      unmatched.Append(json::Value(json::Object{{"path", json::Value(u.path)}, {"selector", json::Value(u.selector)}}));
    o.Set("unmatched", std::move(unmatched));
    return {400, {.error = "Write rejected", .message = err.message(), .details = json::Value(std::move(o))}};
  }
  if (err.Is(dataapi::kWriteRefused)) {
    json::Value list{json::Array{}};
    for (const auto& r : d.refusals)
      list.Append(json::Value(json::Object{{"target", json::Value(r.target)}, {"reason", json::Value(r.reason)}}));
    return {400, {.error = "Write refused", .message = err.message(), .details = std::move(list)}};
  }
  if (err.Is(dataapi::kShapeMismatch)) {
    json::Value list{json::Array{}};
    for (const auto& m : d.mismatches)
      list.Append(json::Value(json::Object{
          {"path", json::Value(m.path)}, {"expected", json::Value(m.expected)}, {"got", json::Value(m.got)}}));
    return {400, {.error = "Shape mismatch", .message = err.message(), .details = std::move(list)}};
  }
  if (err.Is(dataapi::kEmptyListInsert))
    return {400, {.error = "Cannot grow list", .message = err.message()}};
  if (err.Is(dataapi::kRuleTargetReadOnly)) return {400, {.error = "Read-only rule", .message = err.message()}};
  auto [status, body] = MapDataError(err, 2);
  return {status, {.error = body.error, .message = body.message, .code = body.code}};
}

void WriteWriteError(http::ResponseWriter& w, int status, const WriteErrorBody& body) {
  json::Object o;
  o.Set("error", json::Value(body.error));
  o.Set("message", json::Value(body.message));
  if (!body.code.empty()) o.Set("code", json::Value(body.code));
  if (body.details) o.Set("details", *body.details);
  if (!body.etag.empty()) o.Set("etag", json::Value(body.etag));
  if (body.would_remove) {
    o.Set("wouldRemove", json::Value(json::Object{{"items", json::Value(body.would_remove->items)},
                                                  {"values", json::Value(body.would_remove->values)},
                                                  {"paths", Texts(body.would_remove->paths)}}));
  }
  auto text = json::Write(json::Value(std::move(o)), json::GoNoHtmlOptions());
  if (!text) return http::ErrorStatus(w, 500);
  DataHeaders(w);
  if (!body.etag.empty()) w.header().Set("ETag", body.etag);
  w.WriteHeader(status);
  (void)w.Write(*text);
}

std::optional<dataguard::Destruction> ReadRequiredWrite(std::string_view stored, std::string_view next) {
  auto before = IslandOf(stored);
  if (!before || dataguard::IsEmptyIsland(*before)) return std::nullopt;
  auto after_raw = dataguard::ExtractIsland(htmlutil::StripToken(std::string(next)));
  dataapi::Value after = after_raw && *after_raw ? **after_raw : dataapi::Value();
  dataguard::Destruction d = dataguard::ClassifyDestruction(*before, after);
  if (!after_raw || d.AnyDestruction) return d;
  return std::nullopt;
}

namespace data {

DataCommit Data::CommitDataEdit(session::File& doc, const StoredPage& stored_page, std::string markup, bool keep,
                                  const std::string& host, bool read_required) {
  DataCommit out;
  const std::string& stored = *stored_page.bytes;
  const std::string path = doc.Path();
  const std::string rel = doc.Rel();
  // 1-2. The stored form, with the stored page's format floor. One pass over
  // each page tells which rewrites and checks can apply at all
  // (page_prescan.h); a rewrite that ran has the page looked at again.
  page_state::PagePrescan scan = page_state::PagePrescan::Of(markup);
  std::optional<page_state::PagePrescan> stored_own_scan;
  const page_state::PagePrescan& stored_scan =
      stored_page.scan ? *stored_page.scan : stored_own_scan.emplace(page_state::PagePrescan::Of(stored));
  std::string candidate = std::move(markup);
  if (scan.local_runtime) {
    candidate = parts_.runtime.CanonicalForWrite(host, std::move(candidate));
    scan = page_state::PagePrescan::Of(candidate);
  }
  if (const int64_t floor = stored_scan.floor_tag ? pa::PageFormatFloor(stored) : 0; floor > 0) {
    candidate = pa::WithPageFormatFloor(candidate, floor);
    scan = page_state::PagePrescan::Of(candidate);
  }
  // 3. Admission by page kind (one inspection of each page, the candidate's
  // also for cutting out its page tag below and, when the bytes to write are
  // the candidate's, for the next write of the page).
  auto page = std::make_shared<const std::string>(std::move(candidate));
  std::optional<pa::PageInspection> stored_own;
  const pa::PageInspection& stored_view =
      stored_page.inspection ? *stored_page.inspection : stored_own.emplace(stored, stored_scan.Mentions());
  pa::PageInspection incoming(*page, scan.Mentions());
  auto admitted = pa::CheckWrite(stored_view, incoming, "");
  std::optional<pa::WriteRefusal> refusal;
  if (!admitted) refusal = admitted.error();
  else if (*admitted != pa::Admission::kOrdinary) refusal = pa::Refusal{"file-changed"};
  if (refusal) {
    AdmissionFields f = PageAdmissionFields(*refusal);
    std::string code = f.code.empty() ? "blockeditor-format" : f.code;
    std::string reason = f.reason.empty() ? code : f.reason;
    out.refused = DataEditError{409,
                                {.error = "Page format",
                                 .message = AdmissionMessage(*refusal),
                                 .details = json::Value(json::Object{{"code", json::Value(code)},
                                                                     {"reason", json::Value(reason)}})}};
    return out;
  }
  // 4. No live page tag; the stored commit record folded in. Most pages have
  // neither, and the candidate is written as it is.
  std::shared_ptr<const std::string> written = page;
  if (std::string tag; pa::PageTag(incoming, &tag))
    written = std::make_shared<const std::string>(pa::StripPageTag(incoming));
  if (stored_scan.commit_record && commitrecord::Ordered(stored))
    written = std::make_shared<const std::string>(parts_.save.FoldRecord(doc, std::string(*written), stored));
  // 5. Programs that name no exact version may not destroy data.
  if (read_required) {
    if (auto d = ReadRequiredWrite(stored, *written)) {
      out.refused = DataEditError{
          428,
          {.error = "Read first",
           .message = "This write would remove data. Read the document first and send its etag as If-Match.",
           .code = "read-required",
           .etag = stored_page.hash.substr(0, specwire::kEtagLength),
           .would_remove = WouldRemove{d->RemovedItems, d->DestroyedLeaves, d->Paths}}};
      return out;
    }
  }
  // 6. The history key.
  bool minted = false;
  out.key = site_.EnsureHistoryKeyLocked(doc, stored, &minted);
  const DataEditError unavailable{503,
                                  {.error = "Could not keep the current version",
                                   .message = "The current version could not be stored in history, so nothing was "
                                              "written. Try again.",
                                   .code = "recovery-unavailable"}};
  // 7. Keep the replaced bytes when asked.
  if (keep && site_.version_store()) {
    auto name = parts_.save.KeepVersion(out.key, path, stored, stored_page.hash);
    if (!name) {
      Logf("Could not keep the current version of {}: {}", rel, name.error().message());
      out.refused = unavailable;
      return out;
    }
    out.kept = *name;
  }
  // 8. The replaced bytes are in the history before the rename: mostly the
  // newest version holds them (the page's last write, published after its
  // answer); otherwise (no history yet, a change made outside, or a
  // publication a crash cut short) they are stored now, or nothing is
  // written, since they may be their only copy.
  if (site_.version_store() && !keep) {
    auto newest = site_.version_store()->NewestHash(out.key, path);
    if (!newest || *newest != stored_page.hash) {
      if (auto b = site_.version_store()->Backup(out.key, path, stored, versions::PublishHints{stored_page.hash, std::nullopt, ""});
          !b) {
        Logf("Pre-write backup failed for {}: {}", rel, b.error().message());
        out.refused = unavailable;
        return out;
      }
    }
  }
  // 10-11. The write; the written bytes are hashed beside it.
  std::string write_hash;
  std::optional<base::FileIdentity> placed;
  {
    base::Beside hashing([&write_hash, written] { write_hash = versions::Hash(*written); });
    if (site_.hooks().BeforeWrite) site_.hooks().BeforeWrite(path, *written);
    if (auto done = parts_.save.AtomicWrite(path, *written, nullptr, {}, &placed); !done) {
      Logf("Error writing {}: {}", path, done.error().message());
      out.failed = done.error();
      return out;
    }
  }
  if (site_.version_store()) {
    // 12. The block-editor page state of the new bytes.
    if (auto s = site_.version_store()->SettlePageState(out.key, path, *written, write_hash); !s)
      Logf("Could not settle page state for {}: {}", rel, s.error().message());
    // 9. The written bytes become the newest version once the file holds
    // them, published by the caller after the lock; the page's next write,
    // its restores and its version listings wait for that publication.
    doc.BeginPublication();
    out.publish = true;
  }
  // The next write of the page finds these bytes' hash and inspection here.
  parts_.save.RememberWritten(path, written, write_hash, page, scan, std::move(incoming), placed);
  // 13. The document knows its own write.
  doc.RecordServerWrite(write_hash);
  doc.NoteWriteByThisHost();
  out.hash = std::move(write_hash);
  out.written = std::move(written);
  return out;
}

std::pair<std::optional<DataRefusal>, DataWriteOutcome> Data::WriteData(
    const std::shared_ptr<session::File>& docp, DataWriteInput in) {
  session::File& doc = *docp;
  DataWriteOutcome out;
  out.mode = in.mode;
  // 1. The write lock, once the history holds the page's last write.
  std::unique_lock<session::File> lock(doc);
  doc.WaitPublications();
  const std::string path = doc.Path();
  const std::string rel = doc.Rel();
  // 2. The caller must still hold the document.
  if (in.owned && !in.owned())
    return {RefuseWith(base::Error("server: this host no longer holds the document open for writing"), 404,
                       {.error = "Not Found", .message = "No such document."}),
            out};
  // 3. The stored bytes. Bytes this site wrote last and that are still on
  // disk come with their hash and inspection (page_memo.h).
  const std::shared_ptr<const page_state::PageMemo::Entry> last = parts_.save.written_memo().Peek(path);
  bool same_as_last = false;
  auto read = site_.ReadRegisteredFileUnless(path, last ? last->bytes.get() : nullptr, &same_as_last,
                                             last && last->placed ? &*last->placed : nullptr);
  if (!read) {
    if (read.error().Is(base::kNotExist) || read.error().message() == site::kErrRefusedLocation)
      return {RefuseWith(base::Error(fmt::format("server: open {}: no such file or directory", path), base::kNotExist),
                         404, {.error = "Site content not found", .message = "The document has no content on disk."}),
              out};
    Logf("Data write could not read {}: {}", rel, read.error().message());
    return {RefuseWith(read.error(), 500, {.error = "Write failed", .message = "Could not read the stored document."}),
            out};
  }
  StoredPage stored_page;
  if (same_as_last) {
    stored_page = {last->bytes, last->hash, last->inspection ? &*last->inspection : nullptr,
                   last->scan ? &*last->scan : nullptr};
  } else {
    stored_page.bytes = std::make_shared<const std::string>(std::move(*read));
    stored_page.hash = versions::Hash(*stored_page.bytes);
  }
  const std::string& stored = *stored_page.bytes;
  const std::string& stored_hash = stored_page.hash;
  const std::string stored_etag = stored_hash.substr(0, specwire::kEtagLength);
  // 4. The write's condition.
  if (in.has_if_match && !specwire::IfMatchSatisfiedByTag(in.if_match, stored_etag, stored.empty())) {
    const std::string name = doc.BaseName();
    DataRefusal stale = RefuseWith(base::Error(std::string(kErrDocumentChanged), kCodeStale), 412,
                                   {.error = "Precondition Failed",
                                    .message = name + " changed since you read it. Nothing was written.",
                                    .etag = stored_etag});
    stale.stale = StaleError{stored_etag, ""};
    return {std::move(stale), out};
  }
  // 5. Markup work uses the bytes without serving marks (with room for a
  // write that grows the page to make its answer in place).
  std::string page;
  page.reserve(stored.size() + kWriteRoom);
  page.append(stored);
  page = htmlutil::StripToken(std::move(page));
  // 6. A sheet patch or data.
  const dataapi::Value* patch = nullptr;
  if (in.body_kind == kBodyPatch) {
    patch = &in.body;
  } else if (in.body_kind == kBodyDecide && in.mode.kind == 2 && dataapi::IsPatchBody(in.body, nullptr)) {
    // Only a body shaped as a patch needs the page's rules (a parse) to decide.
    auto rules = dataapi::DocumentRules(page, "");
    if (rules && rules->found && dataapi::IsPatchBody(in.body, &rules->rules)) {
      if (in.recalc)
        return {RefuseWith(base::Error("recalculate=wait does not take a sheet patch"), 400,
                           {.error = "Invalid recalculate", .message = "recalculate=wait does not take a sheet patch."}),
                out};
      patch = in.body.object().Get("patch");
    }
  }
  std::optional<std::string> markup;
  if (patch) {
    // 7. The sheet patch.
    auto result = dataapi::PatchDocument(page, *patch, "");
    if (!result) {
      auto [status, body] = MapWriteError(result.error(), nullptr);
      if (status == 500) Logf("Sheet patch of {} failed: {}", rel, result.error().message());
      return {RefuseWriteBack(result.error(), status, body), out};
    }
    markup = result->HTML;
    out.patch = std::move(*result);
  } else {
    // 8-10. The write-back.
    dataapi::WriteDetails details;
    base::Result<dataapi::WriteResult> wrote;
    if (in.mode.kind == 1) {
      if (!out.mode.parsed) {
        auto rules = dataapi::ParseRelaxed(in.mode.rules);
        if (!rules) return {RefuseData(rules.error(), 1), out};
        out.mode.parsed = true;
        out.mode.parsed_rules = std::move(*rules);
      }
      wrote = dataapi::WriteDocumentWithRules(page, in.body, out.mode.parsed_rules, &details, {.reuse = &page});
    } else {
      // (The document's write lock is held: one write of path at a time.)
      wrote = dataapi::WriteDocument(page, in.body, "", &details, {.reuse = &page, .memo_key = path});
    }
    if (!wrote) {
      const base::Error& err = wrote.error();
      if (in.mode.kind == 1 && (err.Is(dataapi::kRulesParseError) || dataapi::IsSelectorFailure(err)))
        return {RefuseData(err, 1), out};
      auto [status, body] = MapWriteError(err, &details);
      if (status == 500) Logf("Data write of {} failed: {}", rel, err.message());
      return {RefuseWriteBack(err, status, body), out};
    }
    if (in.mode.kind == 1) {
      // 9. The written page must read back by the same rules (from the write's own tree).
      if (auto got = dataapi::ExtractWith(*wrote->Tree, out.mode.parsed_rules, {}); !got)
        return {RefuseData(got.error(), 1), out};
    }
    // A list too long to match its rows by value was matched by position.
    for (const std::string& note : wrote->Notes) Logf("Data write of {}: {}", rel, note);
    out.tree = wrote->Tree;
    if (wrote->Changed) markup = std::move(wrote->HTML);
    out.stale = wrote->Stale;
    out.spliced = wrote->Spliced;
  }
  // 11-12.
  const bool exact = in.has_if_match && dataguard::NamesExactVersion(in.if_match);
  if (!in.external && !doc.LastServerWrite().empty() && stored_hash != doc.LastStableObservation())
    out.previous = stored;
  // 13. Nothing to write.
  if (!markup) {
    out.written = stored_page.bytes;
    out.hash = stored_hash;
    out.previous.reset();
    return {std::nullopt, std::move(out)};
  }
  // 14. The commit.
  DataCommit c = CommitDataEdit(doc, stored_page, std::move(*markup), in.always_keep || (exact && in.external), in.host,
                               in.external && !exact);
  if (c.refused) {
    const DataEditError& e = *c.refused;
    if (e.body.would_remove) {
      DataRefusal r = RefuseWith(base::Error(std::string(kErrReadRequired), "read-required"), e.status, e.body);
      r.read_required = ReadRequiredError{e.body.etag, e.body.message, e.body.would_remove->items,
                                          e.body.would_remove->values, e.body.would_remove->paths};
      return {std::move(r), out};
    }
    if (e.status == 503)
      return {RefuseWith(base::Error("server: the current version could not be kept, so nothing was written"),
                         e.status, e.body),
              out};
    return {RefuseAs(base::Error(e.body.message, kDataEditErrorCode), e.status, e.body), out};
  }
  if (c.failed)
    return {RefuseWith(*c.failed, 500, {.error = "Write failed", .message = "write error"}), out};
  out.written = c.written;
  out.kept = std::move(c.kept);
  // The commit hashed the written bytes once for everything after it.
  out.hash = std::move(c.hash);
  const std::string& write_hash = out.hash;
  const std::string write_etag = write_hash.substr(0, specwire::kEtagLength);
  // 15. Still under the lock: the document, the history and the open copies.
  doc.NoteWriteFromOutsideTabs();
  parts_.save.EndProvisional(c.key, path, rel);
  if (in.recalc && (out.stale || HoldsStaleMark(*out.written)))
    out.wait = recalc_table_->Park(path, write_etag);
  int tabs = 0;
  if (parts_.live.notices()) {
    parts_.live.notices()->AcceptServerReplacement(doc, WrittenFile{std::nullopt, write_hash});
    const std::string page_url = "http://" + Host() + "/" + rel;
    const std::string message = doc.BaseName() + " was updated through the data API";
    std::string page = parts_.live.ForBrowserFile(doc, *out.written, c.key, page_url);
    if (out.wait) tabs = parts_.live.notices()->PublishRecalcRequest(doc, message, page, write_etag, out.wait->id());
    else parts_.live.notices()->PublishExternalChange(doc, message, page, write_etag);
  }
  if (out.wait) out.wait->ExpectTabs(tabs);
  // 16. The lock ends.
  lock.unlock();
  // 17. The written bytes become the newest version, then retention; the
  // guard; the log.
  if (c.publish) parts_.save.QueuePublication(docp, c.key, c.written, write_hash, stored_page.bytes, stored_hash);
  parts_.guard_link.ObserveWrite(docp, c.key, base::SharedBytes(stored_page.bytes), "external", base::SharedBytes(c.written),
               WriteProof{exact, exact && in.external, !in.external}, write_hash);
  if (out.patch)
    Logf("Patched sheet cells in {} ({} cells, {} rows)", rel, out.patch->Changed.Cells, out.patch->Changed.Rows);
  else
    Logf("Wrote data into {} ({} bytes, spliced={})", rel, out.written->size(), out.spliced);
  // 18.
  out.changed = out.hash != stored_hash;
  if (!out.changed) {
    out.kept.clear();
    out.previous.reset();
  }
  return {std::nullopt, std::move(out)};
}

}  // namespace data
}  // namespace fernwick::server
