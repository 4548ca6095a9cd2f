// POST of "/_/api/<page>" or of a page address with a `data` query: a page
// (with its save token) or a program writes JSON data back into a page.

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>

#include "core/trust/code_identity/scope.h"
#include "core/served/commits/commit_host.h"
#include "core/served/commits/page_data.h"
#include "core/served/commits/placed_pages.h"
#include "core/data/rules/extract.h"
#include "core/data/rules/read_document.h"
#include "core/data/rules/relaxed_rules.h"
#include "core/data/values/strict_json.h"
#include "core/data/rules/write_document.h"
#include "core/history/loss_guard/island.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/paths.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/answers/data_answers.h"
#include "core/served/answers/data_page_file.h"
#include "core/served/answers/data_query.h"
#include "core/served/answers/data_write.h"
#include "core/served/front/front.h"
#include "core/served/answers/gate.h"
#include "core/served/answers/save_request.h"
#include "core/served/answers/write_ahead.h"
#include "core/served/answers/written_marks.h"
#include "core/served/answers/written_tags.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/beside.h"
#include "lib/base/file_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/sha256_stops.h"
#include "lib/base/std_log.h"
#include "lib/base/utf8.h"
#include "lib/html/simple_tree.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"

namespace fernwick::servedfront {
namespace {

// The largest data body.
constexpr int64_t kMaxDataBody = 1048576;

using AnswerFn = std::function<base::Status(http::ResponseWriter&, const http::Request&)>;

AnswerFn Answering(APIResult a) {
  return [a = std::move(a)](http::ResponseWriter& w, const http::Request& r) { return SendAPIResult(w, r, a); };
}

AnswerFn Returning(base::Error err) {
  return [err = std::move(err)](http::ResponseWriter&, const http::Request&) -> base::Status {
    return base::Fail(err);
  };
}

DataWriteRefusal Refusal(base::Error err, AnswerFn answer) {
  return {serveddocs::AccessError{std::move(err)}, std::move(answer)};
}
DataWriteRefusal Refusal(serveddocs::AccessError err, AnswerFn answer) { return {std::move(err), std::move(answer)}; }

// A write refused with this message ("served: " + message), as programs see it.
serveddocs::AccessError DataRefused(base::Error err, std::string message) {
  serveddocs::AccessError e{std::move(err)};
  e.data_refused = serveddocs::DataRefusedError{std::move(message)};
  return e;
}


// The error of a write refused by the page data package: the fixed text
// for a page without rules tag, else "served: " + the answer's message.
serveddocs::AccessError RefusedData(const base::Error& err, const OrderedObject& members) {
  if (err.Is(dataapi::kNoRulesTag)) return serveddocs::AccessError{base::Error(std::string(kDataNoRulesTag))};
  std::string message;
  for (const KV& kv : members)
    if (kv.key == "message") message = std::string(kv.value.StringOr(""));
  // Its text is "served: " + the message alone (the cause's text is in it).
  return DataRefused(base::Error(fmt::format("served: {}", message), kDataRefusedCode), message);
}

// An extraction failure as the write answers it.
DataWriteRefusal ExtractionRefusal(const base::Error& err) {
  if (std::optional<OrderedObject> mapped = MapQueryError(err)) return Refusal(err, Answering(APIError(400, *mapped)));
  return Refusal(err, Answering(APIError(400, {{"error", json::Value("Invalid extraction rules")},
                                               {"message", json::Value("Could not extract the requested data.")},
                                               {"details", json::Value(err.message())}})));
}

// The real path of path (links followed), or path itself.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

// What a page read from its file was looked for beside its write's parse:
// whether it may widen what counts as code, and holds a grid (the tree of
// its write then knows both, dataapi::Document::GridsIn), and what its bytes
// tell of reading its island from that tree.
struct PageLooks {
  std::function<void()> wait;  // for the looks to be done
  bool widens = false;
  commits::IslandLook island;  // (its grids are the tree's)
};

// The splice of data into logical, the page at target, by the page's own
// rules; *prev_island is the data-loss guard's island of the page when the
// lane does not hold it (or a program's write is judged on it).
base::Result<dataapi::WriteResult> WriteByOwnRules(const std::string& name, const std::string& target,
                                                   const std::string& logical, const dataapi::Value& data,
                                                   std::string_view if_match, const DataWriteFlags& flags,
                                                   const std::shared_ptr<commits::CommitHost>& host,
                                                   dataapi::WriteDetails* details,
                                                   std::shared_ptr<const commits::PageIsland>* prev_island,
                                                   PageLooks* looks, const std::atomic<bool>* plain,
                                                   WriteAhead* ahead) {
  dataapi::WriteOptions options;
  if (ahead) {
    options.buffer_ahead = [ahead] { return ahead->TakeBuffer(); };
    options.unchanged_before = [ahead](size_t before) { ahead->Unchanged(before); };
  }
  options.memo_key = target;  // (the caller holds the target's path lock)
  options.keep_tree_later = true;  // (by the caller of WriteSiteData)
  // (A program's write that names no exact version is judged on both: the
  // read-required check.)
  const bool judged = flags.program && !(flags.if_match_present && dataguard::NamesExactVersion(if_match));
  const bool reads_island = host && (judged || !host->HoldsIsland(name, logical));
  const size_t body = dataapi::StripByteOrderMark(logical).size();
  options.plain_input = [plain] { return plain->load(std::memory_order_acquire); };
  if (looks) {
    options.may_widen = [looks] {
      looks->wait();
      return looks->widens;
    };
  }
  if (reads_island || looks) {
    options.before_change = [&, looks, reads_island, body](dataapi::Document& tree) {
      if (looks) {
        looks->wait();
        tree.SetGridsIn(body, looks->island.grids);
      }
      if (reads_island)
        *prev_island = commits::ReadWrittenIsland(logical, tree, looks ? std::optional(looks->island) : std::nullopt);
    };
  }
  return dataapi::WriteDocument(logical, data, "api", details, std::move(options));
}

}  // namespace

commits::ServiceRefusal NotKeptRefusal() {
  commits::ServiceRefusal r;
  r.Status = 409;
  r.Code = "backup-failed";
  r.Body = std::string(kNotKeptBody);
  return r;
}

serveddocs::AccessError RefusedCommit(const commits::ServiceRefusal& refusal, const std::string& current_tag) {
  if (refusal.Code == "backup-failed") return serveddocs::AccessError{base::Error(std::string(kDataNotKept))};
  if (refusal.Code == "read-required") {
    auto body = json::Read(refusal.Body);
    if (body && body->IsObject()) return serveddocs::ReadRequiredRefusal(refusal, current_tag);
  }
  return serveddocs::AccessError{base::Error(fmt::format("{}{}", kDataNotWritten, refusal.Code))};
}

std::pair<std::optional<DataWriteRefusal>, DataWriteOutcome> RootServer::WriteSiteData(
    const std::string& name, const std::string& target, const dataapi::Value& data, const dataapi::Value* rules,
    std::string_view if_match, DataWriteFlags flags) const {
  using Out = std::pair<std::optional<DataWriteRefusal>, DataWriteOutcome>;
  auto refuse = [](DataWriteRefusal r) { return Out{std::move(r), DataWriteOutcome{}}; };
  // 1-2. The page as it is, composed with its kept page state: as the last
  // write placed it while nobody touched it since (placed_pages.h), else
  // read.
  std::optional<commits::PlacedPage> placed = commits::SharedPlacedPages().Current(target);
  // A page read here is noted for the commit as a page load notes it (see
  // step 10), with the identity it had when read (the file clock read
  // before it is looked at).
  const int64_t file_clock = placed ? 0 : base::FileClockNowNs();
  std::optional<base::FileIdentity> read_as;
  // The page's bytes, shared from here on (a placed page's are its note's):
  // the note, the commit and the answer hold them without a copy.
  std::shared_ptr<const std::string> page_bytes = placed ? placed->bytes : nullptr;
  if (!page_bytes) {
    auto read = [&]() -> base::Result<std::string> {
      DataPageFile f = TRY(DataPageFile::Open(target));
      read_as = f.Identity();
      return f.ReadAll();
    }();
    if (!read) {
      if (read.error().Is(base::kNotExist))
        return refuse(Refusal(read.error(), Answering(APIError(404, SiteContentNotFound()))));
      return refuse(Refusal(read.error(), Returning(read.error())));
    }
    page_bytes = std::make_shared<const std::string>(std::move(*read));
  }
  const std::string& page = *page_bytes;
  // A page without a block-editor region is its own logical page (and
  // needs no copy); one placed as such is not looked at again. What the
  // commit looks for in a page is looked for in it at once, or beside the
  // splice: for a placed page, and for a page read from its file for a
  // write by its own rules, which is taken as its own logical page until
  // its marks are known (one that holds a region after all is written
  // again, its marks looked for first). The written page's marks follow
  // from them (see req.Marks below).
  const bool marks_beside = !rules && !placed && !flags.marks_first;
  std::optional<commits::PageMarks> page_marks;
  if (!(placed && placed->plain) && !marks_beside) page_marks = commits::MarksOf(page);
  std::optional<std::string> composed;
  if (page_marks && page_marks->region) {
    auto logical_read = served::LogicalDocument(base_dir_, name, page);
    if (!logical_read) return refuse(Refusal(logical_read.error(), Returning(logical_read.error())));
    composed = std::move(*logical_read);
  }
  const std::string& logical = composed ? *composed : page;
  // A large page read from its file (its first write here, as a rule) has
  // no temporary of its own to write over yet: one is prepared beside the
  // parse, with the new page's buffer (write_ahead.h), unless it is
  // composed with its kept state (it is stored otherwise).
  std::optional<WriteAhead> ahead;
  if (!placed && !composed && page.size() >= commits::kLargePageBytes)
    ahead.emplace(target, page_bytes, /*make_buffer=*/!rules);
  // The page's tag (known when it is what the last write left, else its
  // hash) and its encoding's check are made beside the splice of a write
  // by the page's own rules; the precondition and the encoding are still
  // answered, in their order, before what the splice came to (which
  // changes nothing but its own tree and, through its kept tree, how the
  // page's next write starts).
  std::string current_tag;
  bool utf8 = false;
  // (A page read as it is hashed with stops: its write's digest is made
  // from where its new bytes part from it.)
  std::shared_ptr<const base::Sha256Stops> digest_from;
  auto find_tag = [&] {
    std::optional<std::string> known_tag = written_tags_->TagOf(target, logical);
    if (known_tag) {
      current_tag = std::move(*known_tag);
    } else if (!composed && page.size() >= commits::kLargePageBytes) {
      digest_from = std::make_shared<const base::Sha256Stops>(base::SharedBytes(page_bytes));
      current_tag = specwire::EtagOfDigest(digest_from->digest());
    } else {
      current_tag = specwire::Etag(logical);
    }
  };
  const bool marks_known = page_marks.has_value();
  // A page read from its file (its first write since the host started, as
  // a rule) is looked for what its write's tree does not know yet.
  std::optional<PageLooks> looks;
  if (!rules && !placed) looks.emplace();
  // (Plain characters, html::PlainInput, are UTF-8; the parse of a write
  // by the page's own rules need not check them again once they are
  // known.)
  std::atomic<bool> plain{false};
  auto checking_bytes = [&] {
    if (!rules && html::PlainInput(dataapi::StripByteOrderMark(logical)))
      plain.store(true, std::memory_order_release);
    utf8 = plain.load(std::memory_order_relaxed) || base::ValidUTF8(logical);
    if (!rules && !marks_known) page_marks = commits::MarksOf(logical);
  };
  // (The looks have a task of their own: the parse waits for them where
  // it reaches the field, the rest is waited for after the write.)
  auto looking = [&] {
    looks->widens = codeset::Scope::MayWiden(dataapi::StripByteOrderMark(logical));
    looks->island = commits::LookForIsland(logical);
  };
  std::optional<base::Beside> tagging, checking, seeing;
  if (rules) {
    find_tag();
    checking_bytes();
  } else {
    tagging.emplace(find_tag);
    checking.emplace(checking_bytes);
    if (looks) {
      seeing.emplace(looking);
      looks->wait = [&seeing] { seeing->Wait(); };
    }
  }
  std::shared_ptr<commits::CommitHost> host = commits_.lock();
  dataapi::WriteDetails details;
  // A write by the page's own rules reads the data-loss guard's island of
  // the page before and after it from its own tree, so the commit parses
  // neither page again (the one before only when the lane does not hold it).
  std::shared_ptr<const commits::PageIsland> prev_island;
  std::optional<base::Result<dataapi::WriteResult>> own_write;
  if (!rules)
    own_write.emplace(WriteByOwnRules(name, target, logical, data, if_match, flags, host, &details, &prev_island,
                                      looks ? &*looks : nullptr, &plain, ahead ? &*ahead : nullptr));
  if (ahead) ahead->Parsed();
  if (tagging) tagging->Wait();
  if (checking) checking->Wait();
  if (seeing) seeing->Wait();
  if (marks_beside && page_marks && page_marks->region) {
    ahead.reset();  // (the write again prepares its own)
    flags.marks_first = true;
    return WriteSiteData(name, target, data, rules, if_match, std::move(flags));
  }

  // 3. The precondition.
  if (flags.if_match_present && !specwire::IfMatchSatisfiedByTag(if_match, current_tag, logical.empty())) {
    const std::string save_id = host ? host->store().SaveReceipt(target, current_tag) : std::string();
    APIResult a = APIError(412, {{"error", json::Value("Precondition Failed")},
                                 {"message", json::Value(fmt::format("{} changed since you read it. Nothing was written.", name))}});
    a.headers.push_back({"ETag", current_tag});
    serveddocs::AccessError err{base::Error(std::string(kDataStale), kDataStaleCode)};
    err.stale = serveddocs::StaleError{current_tag, save_id};
    return refuse(Refusal(std::move(err), Answering(std::move(a))));
  }
  // 4. Only UTF-8 pages: anything else would change bytes outside the edit.
  if (!utf8) {
    const std::string msg = fmt::format(
        "{} is not UTF-8, so it cannot be written through the data API without changing bytes outside the edit.", name);
    return refuse(Refusal(DataRefused(base::Error("served: " + msg, kDataRefusedCode), msg),
                          Answering(APIError(400, {{"error", json::Value("Unsupported encoding")},
                                                   {"message", json::Value(msg)}}))));
  }
  // 5-8. The splice, checked by the given rules before and after.
  if (rules) {
    if (auto before = APIExtractWithRules(logical, *rules); !before) return refuse(ExtractionRefusal(before.error()));
  }
  auto written = rules ? dataapi::WriteDocumentWithRules(logical, data, *rules, &details) : std::move(*own_write);
  if (!written) {
    const base::Error& err = written.error();
    if (rules) {
      if (std::optional<OrderedObject> mapped = MapQueryError(err))
        return refuse(Refusal(err, Answering(APIError(400, *mapped))));
    }
    if (std::optional<OrderedObject> mapped = MapWriteError(err, details))
      return refuse(Refusal(RefusedData(err, *mapped), Answering(APIError(400, *mapped))));
    return refuse(Refusal(err, Returning(err)));
  }
  for (const std::string& note : written->Notes) base::StdLog(fmt::format("Data write of {}: {}", name, note));
  if (rules) {
    auto after = written->Tree ? dataapi::ExtractWith(*written->Tree, *rules, dataapi::ExtractOptions{})
                               : APIExtractWithRules(written->HTML, *rules);
    if (!after) return refuse(ExtractionRefusal(after.error()));
  }
  // 9. Nothing changed: nothing is committed.
  if (!written->Changed) {
    DataWriteOutcome same;
    same.bytes = composed ? base::SharedBytes(std::move(*composed)) : base::SharedBytes(page_bytes);
    same.tag = current_tag;
    same.bytes_tag = current_tag;
    same.tree = std::move(written->Tree);
    same.keep_tree_as = std::move(written->KeepAs);
    return Out{std::nullopt, std::move(same)};
  }
  if (!host) {
    base::Error err("servedfront: the folder has no commit host");
    return refuse(Refusal(err, Answering(APIError(500, DataInternalError()))));
  }
  // 10. Outside bytes a page's write replaces: the file changed since the
  // folder last saw it.
  std::optional<std::string> prior;
  if (!flags.program) {
    if (std::optional<std::string> seen = host->store().LastObserved(target); seen && *seen != current_tag)
      prior = std::string(page);
  }
  // The commit takes the bytes read here while the file keeps the identity
  // it had when they were read (served/commits/placed_pages.h): it reads the page
  // neither to keep it as a version nor for its check before the rename,
  // and a first write keeps it by its own file.
  if (read_as && !composed) {
    commits::SharedPlacedPages().NoteServed(target, *read_as, file_clock, current_tag, [&] { return page_bytes; });
  }
  commits::CommitRequest req;
  req.Kind = "data-api";
  req.Name = name;
  if (page_marks && !composed && written->Changed && !written->Edits.empty()) {
    auto marks = MarksAfterEdits(*page_marks, written->HTML, written->Edits);
    if (marks && !marks->addresses) req.Marks = marks;
  }
  // The island of the new page is read from the tree beside the commit's
  // write (nothing else touches the tree until the commit returns).
  if (!rules && written->Tree && written->Spliced && !written->Stale) {
    req.NewIsland = [tree = written->Tree](std::string_view page) { return commits::ReadWrittenIsland(page, *tree); };
  }
  req.PrevIsland = std::move(prev_island);
  req.Bytes = std::move(written->HTML);
  req.Text = true;
  req.DataLossPrev = composed ? base::SharedBytes(std::move(*composed)) : base::SharedBytes(page_bytes);
  req.Headers["if-match"] = std::string(if_match);
  req.IfMatched = flags.if_match_present && dataguard::NamesExactVersion(if_match);
  req.Program = flags.program;
  req.Tail = std::move(flags.tail);
  req.DigestFrom = std::move(digest_from);
  if (ahead) {
    // (The bytes before the first edit stay.)
    const size_t unchanged = written->Spliced && !written->Edits.empty() ? written->Edits.front().start : 0;
    req.TempAhead = [&ahead, unchanged] { return ahead->Temp(unchanged); };
  }
  auto res = host->CommitLocked(req, "save", "api", target);
  // 11-12. What the commit came to.
  if (!res) return refuse(Refusal(res.error(), Answering(APIError(500, DataInternalError()))));
  std::optional<commits::ServiceRefusal> refusal = res->Refusal;
  if (!refusal && res->Outcome == commits::kRefused && res->Reason == "backup-failed") refusal = NotKeptRefusal();
  if (refusal) {
    AnswerFn answer = [refusal = *refusal](http::ResponseWriter& w, const http::Request& r) -> base::Status {
      for (const auto& [k, v] : refusal.Headers) w.header().Set(k, v);
      SendJSON(w, r, refusal.Status, refusal.Body.empty() ? std::string_view("{}") : std::string_view(refusal.Body));
      return base::Ok();
    };
    return refuse(Refusal(RefusedCommit(*refusal, current_tag), std::move(answer)));
  }
  if (res->Outcome != commits::kCommitted || res->Stored.empty()) {
    base::Error err(res->Outcome != commits::kCommitted ? "the write did not commit"
                                                        : "the write produced no stored bytes");
    return refuse(Refusal(err, Answering(APIError(500, DataInternalError()))));
  }
  DataWriteOutcome out;
  if (res->StoredAsSent || res->Stored == req.Bytes) out.tree = std::move(written->Tree);
  // (Bytes stored as they were sent are the write's own.)
  if (res->StoredAsSent && out.tree) out.keep_tree_as = std::move(written->KeepAs);
  out.changed = res->Etag != current_tag;
  // The commit's tag is its logical page's, which is what it stored when
  // nothing was split off.
  if (res->StoredAsSent || res->Stored == res->Content) out.bytes_tag = res->Etag;
  out.bytes = std::move(res->Stored);
  out.tag = res->Etag;
  out.replaced = std::move(res->Replaced);
  if (out.changed) out.prior = std::move(prior);
  return Out{std::nullopt, std::move(out)};
}

serveddocs::Outcome<serveddocs::SiteDataWritten> RootServer::WriteProgramData(
    const serveddocs::SiteDataRequest& in) const {
  DataWriteFlags flags;
  flags.if_match_present = in.if_match_present;
  flags.program = in.program;
  auto [refused, out] = WriteSiteData(in.name, in.target, *in.data, nullptr, in.if_match, flags);
  if (refused) return std::unexpected(std::move(refused->err));
  // A program's write counts as an outside change of the page.
  if (out.changed && cfg_.onExternalWrite) cfg_.onExternalWrite(RealPath(in.target), out.bytes);
  // The next write of these bytes starts from their tree.
  dataapi::KeepWrittenTree(out.keep_tree_as, out.bytes.shared(), std::move(out.tree));
  return serveddocs::SiteDataWritten{std::move(out.tag), out.changed, std::move(out.replaced)};
}

base::Status RootServer::ApplySiteData(http::ResponseWriter& w, http::Request& r, const std::string& name,
                                       const std::string& target, const dataapi::Value& data,
                                       const std::string* rules_text) {
  // 1. Given rules are read before the lock.
  std::optional<dataapi::Value> rules;
  if (rules_text) {
    auto parsed = dataapi::ParseRelaxed(*rules_text);
    if (!parsed) {
      if (std::optional<OrderedObject> mapped = MapQueryError(parsed.error()))
        return SendAPIResult(w, r, APIError(400, *mapped));
      return base::Fail(parsed.error());
    }
    rules = std::move(*parsed);
  }
  // 2-4. One write of the document at a time, until it is answered.
  DataWriteFlags flags;
  served::HeldLock lock = served::PackagePathLocks().LockTakingTail(target, &flags.tail);
  flags.if_match_present = r.header.Has("If-Match");
  flags.program = !public_host_.empty() && !AdmittedAsPage(r);
  const std::string if_match = r.header.Get("If-Match");
  auto [refused, out] = WriteSiteData(name, target, data, rules ? &*rules : nullptr, if_match, flags);
  if (refused) return refused->answer(w, r);
  // 5. Who hears of a changed page.
  if (out.changed) {
    const std::string real = RealPath(target);
    if (AdmittedAsPage(r)) {
      if (out.prior && cfg_.onExternalWrite) cfg_.onExternalWrite(real, *out.prior);
      if (history_.noteDocumentSaved) history_.noteDocumentSaved(real, out.bytes);
    } else if (cfg_.onExternalWrite) {
      cfg_.onExternalWrite(real, out.bytes);
    }
  }
  // 6-7. The data read back from what is stored.
  base::Result<dataapi::Value> value = base::Fail("unread");
  if (rules) {
    value = out.tree ? dataapi::ExtractWith(*out.tree, *rules, dataapi::ExtractOptions{})
                     : APIExtractWithRules(out.bytes, *rules);
  } else {
    auto read = out.tree ? dataapi::ReadDocument(out.bytes, {}, *out.tree) : dataapi::ReadDocument(out.bytes);
    if (read) value = std::move(read->Data);
    else value = base::Fail(read.error());
  }
  if (!value) return SendAPIResult(w, r, APIError(500, DataInternalError()));
  auto encoded = dataapi::Marshal(*value);
  if (!encoded) return SendAPIResult(w, r, APIError(500, DataInternalError()));
  std::string tag = out.bytes_tag.empty() ? specwire::Etag(out.bytes) : std::move(out.bytes_tag);
  base::Status sent = SendAPIResult(w, r, APIData(std::move(*encoded), tag));
  // The next write of this page, while it holds these bytes, knows their
  // tag, and starts from their tree.
  std::shared_ptr<const std::string> held =
      out.bytes.shared() ? out.bytes.shared() : std::make_shared<const std::string>();
  dataapi::KeepWrittenTree(out.keep_tree_as, held, std::move(out.tree));
  written_tags_->Put(target, std::move(held), std::move(tag));
  return sent;
}

base::Status RootServer::ServeAPIWrite(http::ResponseWriter& w, http::Request& r, const std::string& name) {
  // 1. A page writes only with the document's save token.
  if (!AuthorizeAPIWrite(w, r, name)) return base::Ok();
  // 2. The body, read through the limit.
  r.LimitBody(kMaxDataBody);
  const size_t hint = r.content_length > 0 ? std::min<size_t>(r.content_length, kMaxDataBody) : 0;
  auto body = http::ReadAll(r.body(), hint);
  if (!body) {
    if (body.error().Is(base::kTooLarge)) return SendAPIResult(w, r, APIError(413, PayloadTooLarge()));
    return SendAPIResult(w, r, APIError(400, InvalidBodyUnread()));
  }
  // 3-5. The query, the media type, the JSON.
  const DataQuery q = ReadDataQuery(r.url.raw_query);
  if (q.error) return SendAPIResult(w, r, APIError(400, *q.error));
  if (!IsJSONContentType(r.header.Get("Content-Type")))
    return SendAPIResult(w, r, APIError(415, UnsupportedMediaType()));
  auto data = dataapi::ParseStrict(*body);
  if (!data) return SendAPIResult(w, r, APIError(400, InvalidJSONBody()));
  body = std::string();
  // 6. The document.
  auto target = serveddocs::ResolveWriteTarget(*registry_, name);
  if (!target) {
    if (auto refusal = DataTargetRefusal(target.error())) return SendAPIResult(w, r, *refusal);
    return SendAPIResult(w, r, APIError(500, DataInternalError()));
  }
  // 7. The write.
  return ApplySiteData(w, r, name, *target, *data, q.found ? &q.rules : nullptr);
}

base::Status RootServer::ServePlainAPIWrite(http::ResponseWriter& w, http::Request& r, const std::string& name) {
  auto decoded = served::DecodeOnce(name);
  if (!decoded) {
    if (auto refusal = DataTargetRefusal(decoded.error())) return SendAPIResult(w, r, *refusal);
    return base::Fail(decoded.error());
  }
  return ServeAPIWrite(w, r, *decoded);
}

}  // namespace fernwick::servedfront
