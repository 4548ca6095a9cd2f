// The save road (see save_request.h): every write of a page that a page or a
// program hands the site.
//
// Order of the decisions under the write lock: owner test, moved mark, the
// stored bytes (refused location, missing, unreadable), the save's
// condition, the ordered-file rule, write admission, the page-format floor,
// nothing-to-write, truncation in progress, keeping the replaced bytes,
// page state, the write.
//
// The replaced bytes are in the history before the rename: under the lock
// their hash is compared with the newest version's, and they are stored at
// once when they differ (a first save, a change made outside, or a write
// whose publication a crash cut short). The written bytes become a version
// after the lock, on the site's publication queue; the page's restores and
// version listings wait for that publication first, and its next save
// before it asks the history (an ordinary save of a page with a known
// history: just before its rename, once its own bytes are flushed). A
// failed write therefore never leaves a version of bytes that did not reach
// the disk, and a kill at any point leaves every acknowledged save on disk
// or in the history.
#include "core/pages/save/save_road.h"

#include <mutex>

#include "core/shared/html_edits/banner.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/history/admission/floor.h"
#include "core/history/admission/live_tags.h"
#include "core/history/admission/page_inspection.h"
#include "core/history/admission/page_state.h"
#include "core/history/admission/page_tag.h"
#include "core/history/admission/write_admission.h"
#include "core/pages/site/answers.h"
#include "core/pages/state/ordered_save.h"
#include "core/pages/state/page_memo.h"
#include "core/pages/state/page_prescan.h"
#include "core/pages/site/save_answers.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/agents/bus/core.h"
#include "lib/base/beside.h"
#include "lib/base/pass_times.h"
#include "lib/base/strings.h"

namespace fernwick::server::save {
namespace pa = pageadmission;

namespace {

// The passes of a save over its page, as the benchmarks report them.
base::PassTime prescan_pass("save.prescan");
base::PassTime inspection_pass("save.inspection");
base::PassTime stored_pass("save.stored");
base::PassTime admission_pass("save.admission");
base::PassTime relay_pass("save.relay_check");
base::PassTime live_pass("save.live");
base::PassTime hooks_pass("save.hooks");

constexpr std::string_view kOrderedMessage = "This sheet is open in more than one window. Reload it, then save again.";

SaveResult Refuse(base::Error err, std::function<void(http::ResponseWriter&)> answer) {
  SaveResult res;
  res.refusal = SaveRefusal{std::move(err), std::move(answer), std::nullopt};
  return res;
}

// A refusal answered with the plain error answer (code by status).
SaveResult RefuseError(int status, std::string_view message, base::Error err) {
  std::string text(message);
  return Refuse(std::move(err), [status, text](http::ResponseWriter& w) { WriteError(w, status, text); });
}

base::Error NotExistError(const std::string& path) {
  return base::Error(fmt::format("server: open {}: no such file or directory", path), base::kNotExist, ENOENT);
}

SaveResult RefuseAdmission(const pa::WriteRefusal& refusal, std::string etag_header = "") {
  return Refuse(base::Error(AdmissionMessage(refusal)), [refusal, etag_header](http::ResponseWriter& w) {
    if (!etag_header.empty()) w.header().Set("ETag", etag_header);
    WritePageAdmissionError(w, refusal);
  });
}

// Whether the helper bus keeps the written bytes from the live relay.
bool RelayBlocked(const Needs& needs, const std::string& path, std::string_view bytes, bool script_absent) {
  base::TimedPass timed(relay_pass);
  return needs.relay_blocked_for(path, bytes, script_absent);
}

bool ExactCondition(const SaveRequest& req, std::string_view stored_etag, bool stored_empty) {
  return req.has_if_match && OneTagCondition(req.if_match) &&
         specwire::IfMatchSatisfiedByTag(req.if_match, stored_etag, stored_empty);
}

}  // namespace

std::string SaveRoad::BlockeditorGeneration(std::string_view key, std::string_view path, std::string_view stored_hash,
                                          pa::Admission klass) const {
  if (klass == pa::Admission::kOrdinary && !stored_hash.empty() && site_.version_store()) {
    auto rec = site_.version_store()->PageStateFor(key, path, stored_hash);
    if (rec && *rec) return (*rec)->generation;
  }
  auto fresh = pa::NewPageGeneration();
  return fresh ? *fresh : "";
}

SaveResult SaveRoad::RefusePageStateResult(const session::File& doc, const base::Error& err) const {
  if (err.message() == pa::kInvalidPageState) {
    Logf("Refusing a save of {}: its page state is not valid", doc.Rel());
    return Refuse(err, [](http::ResponseWriter& w) { WriteInvalidPageState(w); });
  }
  Logf("Refusing a save of {}: cannot store its page state: {}", doc.Rel(), err.message());
  return RefuseError(500, "cannot store page state", err);
}

void SaveRoad::RememberWritten(const std::string& path, std::shared_ptr<const std::string> bytes, std::string hash,
                             const std::shared_ptr<const std::string>& page, const page_state::PagePrescan& scan,
                             pageadmission::PageInspection incoming,
                             const std::optional<base::FileIdentity>& placed) {
  auto entry = std::make_shared<page_state::PageMemo::Entry>();
  const bool as_inspected = bytes == page;
  entry->bytes = std::move(bytes);
  entry->hash = std::move(hash);
  entry->placed = placed;
  if (as_inspected) {
    entry->scan = scan;
    (void)incoming.Kind();  // worked out once, so later readers only read it
    entry->inspection.emplace(std::move(incoming));
  }
  written_memo_.Put(path, std::move(entry));
}

SaveResult SaveRoad::SaveDocument(const std::shared_ptr<session::File>& docp, const SaveRequest& req) {
  return SaveDocument(docp, req, req.body);
}

SaveResult SaveRoad::SaveDocument(const std::shared_ptr<session::File>& docp, const SaveRequest& req,
                                  std::string body) {
  session::File& doc = *docp;
  // 1. Normalise the markup. One pass over the page tells which rewrites
  // and checks can apply at all (page_prescan.h); a rewrite that ran has
  // the page looked at again.
  std::optional<base::TimedPass> prescan_timed(std::in_place, prescan_pass);
  body = htmlutil::StripToken(std::move(body));
  page_state::PagePrescan scan = page_state::PagePrescan::Of(body);
  if (scan.Strips()) {
    body = htmlutil::StripOfflineBoot(htmlutil::StripBanner(std::move(body)));
    scan = page_state::PagePrescan::Of(body);
  }
  if (scan.local_runtime) {
    body = parts_.runtime.CanonicalForWrite(req.host, std::move(body));
    scan = page_state::PagePrescan::Of(body);
  }
  // From here on the page's bytes are shared, never copied.
  const std::shared_ptr<const std::string> page = std::make_shared<const std::string>(std::move(body));
  prescan_timed.reset();
  // 2. A complete page only.
  if (!htmlutil::HasHTMLTag(*page))
    return RefuseError(400, "body is not an HTML document", base::Error("server: not a complete HTML document"));
  // One scan of the page serves every page-tag check below (page_inspection.h).
  pa::PageInspection incoming = [&] {
    base::TimedPass timed(inspection_pass);
    return pa::PageInspection(*page, scan.Mentions());
  }();
  // 3. The block-editor format from before runtime 1.24.0.
  if (incoming.OldFormat()) {
    Logf("Refusing a save of {}: it carries the block editor format from before WispJS 1.24.0", doc.Rel());
    return Refuse(base::Error(std::string(kOldFormatMessage)),
                  [](http::ResponseWriter& w) { WriteOldFormatRefusal(w); });
  }

  // The page's hash is worked out beside the steps below (reading the
  // stored bytes, the checks, the backup and the write, which mostly wait
  // for the disk); bytes to write that turn out to differ from the page are
  // hashed again. A page tag is left out of the bytes to write, so a page
  // with one is hashed later.
  std::string page_hash;
  std::optional<base::Beside> hashing;
  if (std::string tag; !pa::PageTag(incoming, &tag))
    hashing.emplace([&page_hash, page] { page_hash = versions::Hash(*page); });

  // 4. Everything about the stored bytes happens under the write lock, and
  // whatever asks the history, once it holds the page's last write. An
  // ordinary page save of a page whose history is known asks it only just
  // before its rename (whether the replaced bytes are kept), so it waits
  // there: the last write's publication is flushed while the new bytes are
  // written and flushed, and the replaced bytes are still in the history
  // before they are replaced.
  std::unique_lock<session::File> lock(doc);
  bool history_current = false;
  auto await_history = [&] {
    if (!history_current) doc.WaitPublications();
    history_current = true;
  };
  if (req.program_save || doc.HistoryKey().empty()) await_history();
  const std::string path = doc.Path();
  const std::string rel = doc.Rel();
  SweepLeftoversOnce(doc, path);
  // 5. The caller must still hold the document.
  if (req.owned && !req.owned())
    return RefuseError(404, "not found", base::Error("server: this host no longer holds the document open for writing"));
  // 6. Moved to another folder.
  if (doc.Moved()) {
    if (req.program_save) return RefuseError(500, "cannot read the stored document", NotExistError(path));
    Logf("Refusing to save {}: the file moved to another folder", rel);
    return Refuse(NotExistError(path), [](http::ResponseWriter& w) { WriteMovedOrDeletedRefusal(w); });
  }
  // 7. The stored bytes.
  // Bytes this road wrote last and that are still on disk come with their
  // hash and scans (page_memo.h): the file still as they left it holds
  // them, else it is compared with them as it is read; others are read,
  // hashed and scanned here.
  std::optional<base::TimedPass> stored_timed(std::in_place, stored_pass);
  std::string stored_read;
  std::optional<base::Error> read_error;
  const std::shared_ptr<const page_state::PageMemo::Entry> last = written_memo_.Peek(path);
  bool same_as_last = false;
  if (auto bytes = site_.ReadRegisteredFileUnless(path, last ? last->bytes.get() : nullptr, &same_as_last,
                                                  last && last->placed ? &*last->placed : nullptr);
      bytes) {
    stored_read = std::move(*bytes);
  } else if (bytes.error().message() == site::kErrRefusedLocation) {
    Logf("Refusing to save {}: resolves to a protected location", path);
    return RefuseError(404, "not found", NotExistError(path));
  } else if (bytes.error().message() == site::kErrNotRegularFile) {
    Logf("Refusing to save {}: not a regular file", path);
    return RefuseError(404, "not found", base::Error(fmt::format("server: {} is not a regular file", path)));
  } else if (bytes.error().Is(base::kNotExist)) {
    if (req.program_save) return RefuseError(500, "cannot read the stored document", bytes.error());
    Logf("Refusing to save {}: the file moved or was deleted", rel);
    return Refuse(bytes.error(), [](http::ResponseWriter& w) { WriteMovedOrDeletedRefusal(w); });
  } else {
    if (req.program_save) return RefuseError(500, "cannot read the stored document", bytes.error());
    read_error = bytes.error();
  }
  const bool have_stored = !read_error.has_value();
  const std::shared_ptr<const page_state::PageMemo::Entry> memo =
      !have_stored ? nullptr : same_as_last ? last : written_memo_.Match(path, stored_read);
  std::shared_ptr<const std::string> stored_bytes;
  std::string stored_hash;
  page_state::PagePrescan stored_scan;
  if (memo) {
    stored_bytes = memo->bytes;
    stored_hash = memo->hash;
    stored_scan = memo->scan ? *memo->scan : page_state::PagePrescan::Of(*stored_bytes);
  } else {
    stored_bytes = std::make_shared<const std::string>(std::move(stored_read));
    if (have_stored) stored_hash = versions::Hash(*stored_bytes);
    stored_scan = page_state::PagePrescan::Of(*stored_bytes);
  }
  const std::string& stored = *stored_bytes;
  const std::string stored_etag = stored_hash.substr(0, specwire::kEtagLength);
  stored_timed.reset();

  // 8. The save's condition.
  if (req.has_if_match) {
    if (read_error) {
      Logf("Cannot judge a conditional save of {}: {}", rel, read_error->message());
      return RefuseError(500, "cannot read the stored document", *read_error);
    }
    if (!specwire::IfMatchSatisfiedByTag(req.if_match, stored_etag, stored.empty())) {
      std::string attribution;
      if (doc.WrittenByThisHost() && stored_hash == doc.LastServerWrite() && !doc.ExternalWriteSinceOwnWrite())
        attribution = "another-tab";
      std::string receipt = doc.SaveReceiptFor(stored_etag);
      Logf("Refusing a conditional save of {}: the stored bytes have moved on", rel);
      std::string name = doc.BaseName();
      SaveResult res = Refuse(
          base::Error(fmt::format("server: {} changed since it was read (stored entity tag {})", name, stored_etag),
                      kCodeStale),
          [name, stored_etag, attribution, receipt](http::ResponseWriter& w) {
            WriteConflictRefusal(w, name, stored_etag, attribution, receipt);
          });
      res.refusal->stale = StaleError{stored_etag, receipt};
      return res;
    }
  }
  std::optional<base::TimedPass> admission_timed(std::in_place, admission_pass);
  // 9. Ordered files take their saves in commit order.
  if (!req.program_save && have_stored && stored_scan.commit_record) {
    page_state::OrderedRefusal ordered = page_state::OrderedSaveRefusal(req.if_match, req.has_if_match, stored, *page);
    if (ordered.status != 0) {
      Logf("Refusing a save of {}: {}", rel, ordered.code);
      return Refuse(base::Error(ordered.code), [ordered, stored_etag](http::ResponseWriter& w) {
        w.header().Set("ETag", stored_etag);
        WritePageError(w, ordered.status, ordered.code, kOrderedMessage);
      });
    }
  }
  // 10. An empty conversion header.
  if (req.has_conversion && req.conversion.empty())
    return RefuseAdmission(pa::Refusal{std::string(pa::kReasonInvalidHeader)});
  // 11. Write admission by page kind.
  std::optional<pa::PageInspection> stored_own;
  const pa::PageInspection& stored_view =
      memo && memo->inspection ? *memo->inspection : stored_own.emplace(stored, stored_scan.Mentions());
  auto admitted_class = pa::CheckWrite(stored_view, incoming, req.conversion);
  if (!admitted_class) return RefuseAdmission(admitted_class.error());
  const pa::Admission klass = *admitted_class;
  if (klass != pa::Admission::kOrdinary && !ExactCondition(req, stored_etag, stored.empty()))
    return RefuseAdmission(pa::Refusal{"file-changed"});
  // 12. The page-format floor (never refused for programs); without a
  // floor tag in either page the floor is none and the page stays as sent.
  std::shared_ptr<const std::string> admitted = page;
  if (stored_scan.floor_tag || scan.floor_tag) {
    auto checked = pa::CheckPageFormat(stored, *page, req.format_capability);
    if (!checked) {
      pa::FormatRefusal refusal = checked.error();
      return Refuse(base::Error(refusal.Message()), [refusal](http::ResponseWriter& w) { WriteFormatRefusal(w, refusal); });
    }
    if (*checked != *page) admitted = std::make_shared<const std::string>(std::move(*checked));
  }
  // 13. Nothing to write. The floor step rarely changes the page; only then
  // is the admitted page scanned again.
  std::optional<pa::PageInspection> rescanned;
  const pa::PageInspection& admitted_view = admitted == page ? incoming : rescanned.emplace(*admitted);
  std::string tag;
  const bool has_tag = pa::PageTag(admitted_view, &tag);
  admission_timed.reset();
  // A page tag's page state is looked up and kept in the history.
  if (has_tag) await_history();
  if (klass == pa::Admission::kOrdinary && req.blockeditor_write == "v1" &&
      pa::NothingToWrite(stored_view, admitted_view)) {
    if (has_tag && site_.version_store()) {
      bool minted = false;
      std::string key = site_.EnsureHistoryKeyLocked(doc, stored, &minted);
      pa::PageStateRecord rec = pa::MakePageStateRecord(
          stored_hash, BlockeditorGeneration(key, path, stored_hash, klass), tag);
      if (auto prepared = site_.version_store()->PreparePageState(key, path, stored_hash, rec); !prepared)
        return RefusePageStateResult(doc, prepared.error());
    }
    return RefuseAdmission(pa::Refusal{"nothing-to-write"}, stored_etag);
  }
  // 14. The bytes to write leave the page tag out.
  const std::shared_ptr<const std::string> to_write =
      has_tag ? std::make_shared<const std::string>(pa::StripPageTag(admitted_view)) : admitted;
  // 15. A program save of the stored bytes writes nothing.
  if (req.program_save && have_stored && *to_write == stored) {
    SaveResult res;
    res.etag = stored_etag;
    return res;
  }
  // 16. The history key.
  bool minted = false;
  const std::string key = site_.EnsureHistoryKeyLocked(doc, *to_write, &minted);
  // 17. Was the stored file changed by someone else?
  bool outside_before = false, stale = false;
  if (have_stored) {
    outside_before =
        !req.program_save && !doc.LastServerWrite().empty() && stored_hash != doc.LastStableObservation();
    stale = !doc.NoteFirstObservation(stored_hash) && stored_hash != doc.LastServerWrite();
  }
  // 18. A truncation still settling.
  if (stale && stored.empty() && parts_.live.notices() && parts_.live.notices()->EmptyPending(path)) {
    Logf("Refusing to save over a truncation in progress: {}", rel);
    return RefuseError(409, "the file was just emptied on disk; retry once that change reaches the page",
                       base::Error("the file was just emptied on disk"));
  }
  // 19. Programs keep the replaced bytes first, or write nothing.
  std::string kept;
  if (req.program_save) {
    auto name = KeepVersion(key, path, stored);
    if (!name) {
      Logf("Could not keep the current version of {}: {}", rel, name.error().message());
      return RefuseError(503, "could not keep the current version",
                         base::Error("server: the current version could not be kept, so nothing was written"));
    }
    kept = *name;
  }
  // The written bytes' hash (the page's, worked out beside, when they are
  // the page); before the write when their page state needs it.
  auto hash_of_written = [&] {
    if (hashing) hashing->Wait();
    return hashing && to_write == page ? page_hash : versions::Hash(*to_write);
  };
  std::string write_hash;
  const bool state_first = has_tag && site_.version_store();
  // 20. The page state of the bytes to write: kept (and flushed) beside the
  // writing of the page's temporary, and before the page is replaced.
  base::Status prepared = base::Ok();
  std::optional<base::Beside> preparing;
  if (state_first) {
    write_hash = hash_of_written();
    preparing.emplace([&, rec = pa::MakePageStateRecord(write_hash, BlockeditorGeneration(key, path, stored_hash, klass),
                                                        tag)] {
      prepared = site_.version_store()->PreparePageState(key, path, stored_hash, rec);
    });
  }
  auto page_state_ready = [&]() -> base::Status {
    if (preparing) preparing->Wait();
    return prepared;
  };
  // 21. Before the rename, the replaced bytes of a page save become a
  // version unless the history's newest version already holds them (only
  // once the write's page state is kept: a save it refuses keeps no
  // version); then the page state must be kept.
  auto before_rename = [&]() -> base::Status {
    await_history();
    if (!req.program_save && have_stored && site_.version_store()) {
      auto newest = site_.version_store()->NewestHash(key, path);
      if (!newest || *newest != stored_hash) {
        TRY(page_state_ready());
        if (auto b = site_.version_store()->Backup(key, path, stored, versions::PublishHints{stored_hash, std::nullopt, ""}); !b)
          Logf("Pre-write backup failed for {}: {}", rel, b.error().message());
      }
    }
    return page_state_ready();
  };
  // The page as the document's open copies get it, and whether the helper
  // bus keeps it from the live relay, are worked out beside the write, which
  // mostly waits for the disk; the copies are told once it is written.
  const std::string page_url = "http://" + Host() + "/" + rel;
  base::SharedBytes for_tabs;
  bool relay_blocked = false;
  std::optional<base::Beside> projecting;
  if (parts_.live.notices()) {
    projecting.emplace([&] {
      base::TimedPass timed(live_pass);
      // The page's one look found what the relay check and the
      // projections look for first.
      live::KnownAbsent absent;
      if (to_write == page) absent = {!scan.projection_words, !scan.script};
      if (!req.program_save && !req.hidden_recalc)
        relay_blocked = RelayBlocked(needs_, path, *to_write, absent.script_tag);
      for_tabs = parts_.live.ForBrowserShared(doc, to_write, key, page_url, absent);
    });
  }
  // 23-24. The write.
  if (site_.hooks().BeforeWrite) site_.hooks().BeforeWrite(path, *to_write);
  std::optional<struct stat> written_status;
  std::optional<base::FileIdentity> placed;
  if (auto written = AtomicWrite(path, *to_write, &written_status, before_rename, &placed); !written) {
    if (projecting) projecting->Wait();  // (it reads the document under the lock)
    const base::Status ready = page_state_ready();  // (under the lock, as it ran)
    lock.unlock();
    if (!ready) return RefusePageStateResult(doc, ready.error());
    Logf("Error saving {}: {}", path, written.error().message());
    return RefuseError(500, "write error", written.error());
  }
  if (!state_first) write_hash = hash_of_written();
  const std::string write_etag = write_hash.substr(0, specwire::kEtagLength);
  // 22 and 25. The written bytes will be the newest version (published
  // after the lock, their page state settled there first); the document
  // knows its own write; the other copies are told.
  if (site_.version_store()) doc.BeginPublication();
  // The next save finds these bytes' hash and scans here; the page's own
  // inspection (kind already worked out) goes with them when they are the
  // page as inspected.
  RememberWritten(path, to_write, write_hash, page, scan, std::move(incoming), placed);
  doc.RecordServerWrite(write_hash);
  doc.NoteWriteByThisHost();
  doc.RecordSaveReceipt(req.save_id, write_etag);
  EndProvisional(key, path, rel);
  if (req.program_save) doc.NoteWriteFromOutsideTabs();
  if (parts_.live.notices()) {
    projecting->Wait();
    base::TimedPass timed(live_pass);
    parts_.live.notices()->AcceptServerReplacement(doc, WrittenFile{written_status, write_hash});
    const std::string name = doc.BaseName();
    if (req.program_save) {
      parts_.live.notices()->PublishExternalChange(doc, name + " was updated through the data API", for_tabs, write_etag);
    } else if (req.hidden_recalc) {
      parts_.live.notices()->PublishExternalChange(doc, name + " was recalculated", for_tabs, write_etag);
    } else if (relay_blocked) {
      parts_.live.notices()->PublishSave(doc, name + " was saved", for_tabs, write_etag, req.save_id);
    } else {
      // A page whose one pass found no commit record's attribute is no
      // sheet in commit order: its frames carry no entity tag.
      const std::string ordered_etag =
          to_write == page && !scan.commit_record ? "" : page_state::StoredEtag(*to_write);
      parts_.live.BroadcastProjectedLocked(doc, std::move(for_tabs), *to_write, SaveOrigin{req.save_id, req.save_stream},
                                           &ordered_etag);
    }
  }
  lock.unlock();

  SaveResult res;
  res.etag = write_etag;
  res.stale = stale;
  res.changed = !have_stored || write_hash != stored_hash;
  res.kept_version = kept;
  const size_t written_size = to_write->size();
  const std::shared_ptr<const std::string>& written = to_write;
  const std::shared_ptr<const std::string>& replaced = stored_bytes;
  // 22 and 30. The written bytes become the newest version; retention.
  if (site_.version_store())
    QueuePublication(docp, key, written, write_hash, replaced, have_stored ? stored_hash : "", /*settle=*/true);
  // 28. The data-loss guard looks at the write later, on its own queue.
  std::optional<WriteProof> proof;
  if (req.program_save) proof = WriteProof{true, true, false};
  // The page's one look found what the guard's read of it looks for, and
  // that it holds no page state.
  std::optional<dataapi::PageLook> look;
  if (written == page && !scan.merge) look = dataapi::PageLook{scan.grid, scan.rules_name};
  parts_.guard_link.ObserveWrite(docp, key, have_stored ? std::optional<base::SharedBytes>(replaced) : std::nullopt,
               req.program_save ? "external" : req.provenance, written, proof, write_hash, look);
  // 29. Hooks.
  base::TimedPass hooks_timed(hooks_pass);
  const std::string current = doc.Path();
  if (req.program_save) {
    if (site_.hooks().ExternalWrite) site_.hooks().ExternalWrite(current, *written);
  } else {
    if (outside_before && site_.hooks().ExternalWrite) site_.hooks().ExternalWrite(current, *replaced);
    if (site_.hooks().Saved) site_.hooks().Saved(current, *written);
  }
  // 31. The log.
  Logf("Saved {} ({} bytes)", rel, written_size);
  if (stale) Logf("Stale write: {} changed on disk since this server last wrote it", rel);
  return res;
}


site::RouteHandlers SaveRoad::Routes() {
  return {
      {"POST /_/save/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleSave(w, r); }},
      {"POST /_/unsaved/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleUnsavedReport(w, r); }},
      {"GET /_/meta", [this](http::ResponseWriter& w, http::Request& r) { HandleHostMeta(w, r); }},
      {"GET /_/meta/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleMeta(w, r); }},
      {"GET /_/blockeditor-state/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandlePageState(w, r); }},
      {"GET /_/versions/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleListVersions(w, r); }},
      {"GET /_/version/{token}/{name}", [this](http::ResponseWriter& w, http::Request& r) { HandleReadVersion(w, r); }},
      {"POST /_/restore/{token}/{name}", [this](http::ResponseWriter& w, http::Request& r) { HandleRestoreVersion(w, r); }},
  };
}

}  // namespace fernwick::server::save
