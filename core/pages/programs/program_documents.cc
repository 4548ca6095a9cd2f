// Document access for programs (see program_access.h): reads, versions and
// the program writes of one document, by its absolute path.
#include "core/pages/programs/programs.h"

#include <climits>
#include <mutex>

#include "core/data/values/errors.h"
#include "core/data/rules/read_document.h"
#include "core/data/values/strict_json.h"
#include "core/data/values/value.h"
#include "core/data/values/write_errors.h"
#include "core/history/loss_guard/island.h"
#include "core/shared/html_edits/banner.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/names.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/quote.h"

namespace fernwick::server::programs {
namespace {

OwnerError Plain(std::string_view text) { return PlainOwnerError(text); }

// The refusal of a data read or write by its status, code and message: a
// missing "api" rules tag, the cause itself from 500 on, else a data refusal.
OwnerError RefusedData(base::Error cause, int status, std::string code, std::string message) {
  if (cause.Is(dataapi::kNoRulesTag) || cause.Is(kNoApiRulesTagCode)) return Plain(kErrNoApiRules);
  if (status >= 500) return OwnerError{std::move(cause)};
  OwnerError e{base::Error("server: " + message)};
  e.data_refused = DataRefusedError{status, std::move(code), std::move(message), std::move(cause)};
  return e;
}

}  // namespace

base::Result<DocumentBytes> Programs::ReadDocument(std::string_view path) const {
  std::string bytes = TRY(site_.ReadRegisteredFile(path));
  std::string etag = specwire::Etag(bytes);
  return DocumentBytes{std::move(bytes), std::move(etag)};
}

base::Result<std::string> Programs::ReadDocumentVersion(std::string_view path, std::string_view name) const {
  TRY(versions::ParseEntryName(name));
  if (!site_.version_store()) return base::Fail("server: no version store");
  std::string current;
  // Only a regular file is read: a pipe put in its place must not hang the call.
  if (auto info = base::Stat(std::string(path)); info && !info->is_regular)
    return base::Fail(fmt::format("server: {} is not a regular file", path));
  if (auto bytes = base::ReadFile(std::string(path)); bytes) {
    current = std::move(*bytes);
  } else if (!bytes.error().Is(base::kNotExist)) {
    return std::unexpected(bytes.error());
  }
  std::string key;
  if (auto doc = site_.Sessions()->LookupByPath(path)) key = doc->HistoryKey();
  if (key.empty()) key = versions::Key(path, current);
  return site_.version_store()->Read(key, path, name);
}

base::Result<std::string> Programs::KeepVersion(std::string_view path, std::string_view bytes) const {
  auto doc = site_.Sessions()->LookupByPath(path);
  if (!doc) return base::Fail(std::string(kErrNotHeld));
  if (!site_.version_store()) return base::Fail("server: no version store");
  std::string key;
  {
    std::lock_guard<session::File> lock(*doc);
    doc->WaitPublications();
    key = roads_.history_key_locked(*doc);
  }
  auto kept = TRY(site_.version_store()->Keep(key, path, bytes));
  return kept.name;
}

OwnerResult<DocumentSaved> Programs::SaveDocument(std::string_view path, const DocumentSave& save) const {
  if (static_cast<int64_t>(save.html.size()) > kMaxSaveBytes) return std::unexpected(Plain(kErrTooLarge));
  auto doc = site_.Sessions()->LookupByPath(path);
  if (!doc) return std::unexpected(Plain(kErrNotHeld));
  SaveRequest req;
  req.host = site_.Host();
  req.body = save.html;
  req.has_if_match = true;
  if (dataguard::NamesExactVersion(save.if_match)) req.if_match = save.if_match;
  if (save.save_id.size() <= kMaxSaveIDBytes) req.save_id = save.save_id;
  req.format_capability = INT64_MAX;
  req.provenance = "external";
  req.program_save = true;
  // Runs under the document's write lock, before the stored bytes are read.
  req.owned = [this, where = std::string(path), doc, owned = save.owned] {
    return (!owned || owned()) && site_.Sessions()->LookupByPath(where) == doc && !site_.TrustedWriteRevoked(*doc);
  };
  SaveResult res = roads_.save(doc, req);
  if (res.refusal) {
    OwnerError e{res.refusal->err};
    if (res.refusal->stale) {
      e.err = base::Error(std::string(kErrStale), kCodeStale);
      e.stale = res.refusal->stale;
    }
    return std::unexpected(std::move(e));
  }
  return DocumentSaved{res.etag, res.changed, res.kept_version};
}

OwnerResult<DocumentSaved> Programs::RestoreDocument(std::string_view path, std::string_view name,
                                                       const DocumentSave& save) const {
  if (auto parsed = versions::ParseEntryName(name); !parsed)
    return std::unexpected(OwnerError{
        base::Error::Wrap(fmt::format("server: {} is not a version name", base::Quote(name)), parsed.error())});
  auto doc = site_.Sessions()->LookupByPath(path);
  if (!doc) return std::unexpected(Plain(kErrNotHeld));
  if (!site_.version_store()) return std::unexpected(OwnerError{base::Error("server: no version store")});
  std::string key;
  {
    std::lock_guard<session::File> lock(*doc);
    doc->WaitPublications();
    key = roads_.history_key_locked(*doc);
  }
  auto version = site_.version_store()->Read(key, path, name);
  if (!version)
    return std::unexpected(OwnerError{
        base::Error::Wrap(fmt::format("server: version {} of {}", base::Quote(name), doc->Rel()), version.error())});
  std::string page = htmlutil::StripBanner(std::move(*version));
  if (static_cast<int64_t>(page.size()) > kMaxSaveBytes) return std::unexpected(Plain(kErrTooLarge));
  if (!htmlutil::IsCompleteHTMLDocument(page)) return std::unexpected(Plain(kErrNotComplete));
  DocumentSave again = save;
  again.html = htmlutil::StripFernwickID(htmlutil::StripToken(std::move(page)));
  return SaveDocument(path, again);
}

OwnerResult<DocumentBytes> Programs::ReadData(std::string_view path) const {
  auto raw = site_.ReadRegisteredFile(path);
  if (!raw) return std::unexpected(OwnerError{raw.error()});
  const std::string page = htmlutil::StripToken(*raw);
  auto read = dataapi::ReadDocument(page);
  if (!read || !read->Found) {
    if (read) return std::unexpected(Plain(kErrNoApiRules));
    auto [status, body] = MapDataError(read.error(), 2);
    return std::unexpected(RefusedData(read.error(), status, body.code, body.message));
  }
  auto json = dataapi::Marshal(read->Data);
  if (!json) return std::unexpected(OwnerError{json.error()});
  return DocumentBytes{std::move(*json), specwire::Etag(*raw)};
}

OwnerResult<DataWritten> Programs::WriteData(std::string_view path, const DataWrite& write) const {
  const bool is_patch = !write.patch.empty();
  const std::string& text = is_patch ? write.patch : write.data;
  if (static_cast<int64_t>(text.size()) > kMaxDataWriteBytes) return std::unexpected(Plain(kErrTooLarge));
  auto body = dataapi::ParseStrict(text);
  if (!body) {
    OwnerError e{base::Error("server: " + std::string(kNotValidJSON))};
    e.data_refused = DataRefusedError{400, "", std::string(kNotValidJSON), body.error()};
    return std::unexpected(std::move(e));
  }
  auto doc = site_.Sessions()->LookupByPath(path);
  if (!doc) return std::unexpected(Plain(kErrNotHeld));
  DataWriteInput in;
  in.host = site_.Host();
  in.body = std::move(*body);
  in.body_kind = is_patch ? kBodyPatch : kBodyData;
  in.mode.kind = 2;
  in.if_match = write.if_match;
  in.has_if_match = !write.if_match.empty();
  in.external = true;
  in.always_keep = true;
  in.owned = [this, where = std::string(path), doc, owned = write.owned] {
    return (!owned || owned()) && site_.Sessions()->LookupByPath(where) == doc && !site_.TrustedWriteRevoked(*doc);
  };
  auto [refusal, out] = roads_.write_data(doc, std::move(in));
  if (refusal) {
    const base::Error& err = refusal->err;
    for (std::string_view fixed : {kErrNotHeld, kErrNotKept, kErrNoApiRules}) {
      if (err.message() == fixed) return std::unexpected(Plain(fixed));
    }
    if (refusal->stale) {
      OwnerError e{base::Error(std::string(kErrStale), kCodeStale)};
      e.stale = StaleError{refusal->stale->etag, doc->SaveReceiptFor(refusal->stale->etag)};
      return std::unexpected(std::move(e));
    }
    if (refusal->read_required) {
      OwnerError e{base::Error(std::string(kErrReadRequired), "read-required")};
      e.read_required = std::move(refusal->read_required);
      return std::unexpected(std::move(e));
    }
    if (refusal->refused) {
      DataRefusedError& r = *refusal->refused;
      return std::unexpected(RefusedData(std::move(r.cause), r.status, std::move(r.code), std::move(r.message)));
    }
    return std::unexpected(OwnerError{err});
  }
  if (out.changed && site_.hooks().ExternalWrite) site_.hooks().ExternalWrite(doc->Path(), *out.written);
  DataWritten done;
  done.etag = out.hash.substr(0, specwire::kEtagLength);
  done.changed = out.changed;
  done.replaced = out.changed ? out.kept : "";
  done.stale = out.patch ? out.patch->Stale : out.stale || HoldsStaleMark(*out.written);
  return done;
}

}  // namespace fernwick::server::programs
