// POST /_/api/{path...} and POST /{path...}?data=...: a page (with its
// Save-Token) or a program writes JSON into a page's data, or patches its
// sheet cells; the answer is the page's data after the write.
#include "core/pages/data/data.h"

#include "core/data/values/strict_json.h"
#include "core/pages/data/data_write.h"
#include "core/pages/site/save_answers.h"
#include "core/pages/session/paths.h"
#include "core/pages/site/tables.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/crypto.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/reader.h"
#include "lib/http/url.h"
#include "lib/json/writer.h"

namespace fernwick::server::data {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kDefaultWriteWhy =
    "This write updated inputs and left computed values unchanged. Write with ?recalculate=wait for fresh values, "
    "or open the document.";

enum class Writer { kRefused, kPage, kProgram };

// Who writes, from Sec-Fetch-Site and Origin.
Writer WriterClass(const http::Request& r) {
  const bool has_site = r.header.Has("Sec-Fetch-Site");
  const bool has_origin = r.header.Has("Origin");
  if (!has_site && !has_origin) return Writer::kProgram;
  const std::string host = r.header.Get("Host").empty() ? r.host : r.header.Get("Host");
  if ((!has_site || r.header.Get("Sec-Fetch-Site") == "same-origin") &&
      (!has_origin || r.header.Get("Origin") == "http://" + host))
    return Writer::kPage;
  return Writer::kRefused;
}

// The page's address as a tab loads it: each path segment escaped.
std::string PageAddress(const std::string& host, const std::string& rel) {
  std::vector<std::string> segs;
  for (const std::string& seg : base::Split(rel, "/")) segs.push_back(http::PathEscape(seg));
  return "http://" + host + "/" + base::Join(segs, "/");
}

void Refuse(http::ResponseWriter& w, int status, std::string_view error, std::string_view message) {
  WriteWriteError(w, status, {.error = std::string(error), .message = std::string(message)});
}

// The __meta__ of a write answer, none when neither asked nor stale.
std::optional<dataapi::Object> WriteAnswerMeta(bool asked, std::string_view etag, bool changed, bool stale,
                                               const std::optional<RecalcOutcome>& outcome) {
  if (!asked && !stale) return std::nullopt;
  dataapi::Object meta;
  if (asked) {
    meta.Set("etag", dataapi::Value(etag));
    meta.Set("changed", dataapi::Value(changed));
    meta.Set("recalculated", dataapi::Value(outcome && outcome->recalculated));
  }
  meta.Set("stale", dataapi::Value(stale));
  if (stale) {
    if (outcome && !outcome->recalculated && !outcome->code.empty()) {
      meta.Set("code", dataapi::Value(outcome->code));
      meta.Set("why", dataapi::Value(RecalcOutcomeMessage(outcome->code)));
    } else {
      meta.Set("why", dataapi::Value(kDefaultWriteWhy));
    }
  }
  return meta;
}

}  // namespace

bool Data::MayRegisterForWrite(const std::string& target) const {
  return site_.hooks().Route && site_.hooks().TrustedCovers && base::EqualFold(fp::Ext(target), ".fernwick") &&
         site_.hooks().TrustedCovers(target) && !session::HasHiddenComponent(site_.Sessions()->HomeDir(), target) &&
         !site_.IsInternal(target);
}

void Data::HandleDataFileWrite(http::ResponseWriter& w, http::Request& r) {
  const std::string path = r.PathValue("path");
  if (path == "_" || path.starts_with("_/") || !IsExtractable(ExtractFilePath(path)) ||
      !RawQueryHasDataKey(r.url.raw_query)) {
    w.header().Set("Allow", "GET, HEAD");
    return http::Error(w, "Method Not Allowed", 405);
  }
  HandleDataAPIWrite(w, r);
}

void Data::HandleDataAPIWrite(http::ResponseWriter& w, http::Request& r) {
  // 1-4. Who writes, what, and where.
  const Writer writer = WriterClass(r);
  if (writer == Writer::kRefused) return WriteForbidden(w);
  if (!IsJSONContentType(r.header.Get("Content-Type")))
    return Refuse(w, 415, "Unsupported Media Type", "A JSON write takes Content-Type: application/json.");
  const std::string path = r.PathValue("path");
  if (base::Trim(path, "/").empty())
    return Refuse(w, 400, "Missing path", "Write to a file, for example /_/api/notes.fernwick.");
  const std::string file = ExtractFilePath(path);
  if (!IsExtractable(file))
    return Refuse(w, 404, "Unsupported file type", "Only .html and .fernwick files publish a data API.");
  // 5-6. The rules and the recalculation request.
  DataMode mode;
  if (DataModeForQuery(w, r, file, &mode)) return;
  if (mode.kind == 0) mode.kind = 2;
  auto recalc = RecalcRequestFor(r, mode.kind == 1);
  if (!recalc) return Refuse(w, 400, recalc.error().error, recalc.error().message);
  // 7-8. The document.
  std::shared_ptr<session::File> doc;
  const std::string& home = site_.Sessions()->HomeDir();
  std::string target;
  if (auto abs = ValidatePath(file, home); abs && !site_.IsInternal(*abs)) {
    auto resolved = fp::EvalSymlinks(*abs);
    target = resolved ? fp::Clean(*resolved) : *abs;
  }
  if (!target.empty()) doc = site_.Sessions()->LookupByPath(target);
  if (writer == Writer::kPage) {
    if (!doc || !base::ConstantTimeEqual(r.header.Get("Save-Token"), doc->Token()))
      return Refuse(w, 403, "Save-Token required", "A page writes JSON only with the target file's Save-Token header.");
    if (!site_.TokenMatchesDocumentURL(w, r, *doc)) return;
    if (site_.TrustedWriteRevoked(*doc))
      return Refuse(w, 403, "Not writable", "This document's folder is no longer trusted.");
  } else {
    if (target.empty()) return Refuse(w, 404, "Not Found", "No such document.");
    // A ".fernwick" file in a trusted folder is served by that folder's
    // site: routing registers it there, which may be this site.
    if (!doc && MayRegisterForWrite(target)) {
      auto [address, routed] = site_.hooks().Route(target);
      if (routed) {
        doc = site_.Sessions()->LookupByPath(target);
        if (!doc)
          return Refuse(w, 409, "Wrong origin",
                        "This document is served from " + address + ". Send the write there.");
      }
    }
    if (doc && site_.TrustedWriteRevoked(*doc))
      return Refuse(w, 403, "Not writable", "This document's folder is no longer trusted.");
    if (!doc)
      return Refuse(w, 403, "Not writable",
                    "Open this document in Fernwick, or keep it in a trusted folder, before writing to it.");
  }
  // 9-10. The body.
  r.LimitBody(kMaxDataWriteBytes);
  auto raw = http::ReadAll(r.body());
  if (!raw) {
    if (raw.error().Is(base::kTooLarge)) return Refuse(w, 413, "Payload Too Large", "The JSON body is limited to 1 MB.");
    return Refuse(w, 400, "Invalid JSON body", "The request body could not be read.");
  }
  auto body = dataapi::ParseStrict(*raw);
  if (!body) return Refuse(w, 400, "Invalid JSON body", "The request body is not valid JSON.");

  // 11. The write.
  DataWriteInput in;
  in.host = r.header.Get("Host").empty() ? r.host : r.header.Get("Host");
  in.body = std::move(*body);
  in.mode = std::move(mode);
  const auto if_match = r.header.Values("If-Match");
  in.has_if_match = !if_match.empty();
  in.if_match = base::Join(if_match, ", ");
  in.external = writer == Writer::kProgram;
  in.recalc = *recalc;
  auto [refusal, out] = WriteData(doc, std::move(in));
  if (refusal) return refusal->answer(w);
  const std::string current = doc->Path();
  auto hooks = [&](std::string_view bytes) {
    if (!out.changed) return;
    if (writer == Writer::kPage) {
      if (out.previous && site_.hooks().ExternalWrite) site_.hooks().ExternalWrite(current, *out.previous);
      if (site_.hooks().Saved) site_.hooks().Saved(current, bytes);
    } else if (site_.hooks().ExternalWrite) {
      site_.hooks().ExternalWrite(current, bytes);
    }
  };
  // A sheet patch answers its counts.
  if (out.patch) {
    hooks(*out.written);
    const std::string etag = out.hash.substr(0, specwire::kEtagLength);
    json::Object answer{{"etag", json::Value(etag)},
                        {"changed", out.patch->Changed.ToJson()},
                        {"recalculated", json::Value(false)},
                        {"stale", json::Value(out.patch->Stale)}};
    auto text = json::Write(json::Value(std::move(answer)), json::GoNoHtmlOptions());
    if (!text) return http::ErrorStatus(w, 500);
    w.header().Set("ETag", etag);
    DataHeaders(w);
    w.WriteHeader(200);
    (void)w.Write(*text);
    return;
  }
  // A data write answers the page's data after it (and after a recalculation it waited for).
  std::shared_ptr<const std::string> answered = std::move(out.written);
  bool reread = false;
  // The answer reads the write's own tree unless the page is read again below.
  dataapi::Document* parsed = out.tree.get();
  std::optional<RecalcOutcome> outcome;
  if (out.wait) {
    (void)w.SetWriteDeadline({});
    outcome = recalc_table_->Await(r.context(), out.wait, recalc->value_or(RecalcRequest{}).total_ms,
                                   site_.recalc_runner().get(), PageAddress(Host(), doc->Rel()));
    if (outcome->recalculated) {
      std::lock_guard<session::File> lock(*doc);
      auto again = site_.ReadRegisteredFile(doc->Path());
      parsed = nullptr;
      if (again) {
        answered = std::make_shared<const std::string>(std::move(*again));
        reread = true;
      }
      else outcome = RecalcOutcome{false, "no-browser"};
    }
  }
  hooks(*answered);
  bool stale = false;
  if (out.mode.kind == 2) {
    stale = (outcome && outcome->recalculated) ? HoldsStaleMark(*answered) : out.stale || HoldsStaleMark(*answered);
    if (outcome && !outcome->recalculated) stale = true;
  }
  // The write hashed its bytes already; bytes read again are hashed here.
  const std::string etag = reread ? specwire::Etag(*answered) : out.hash.substr(0, specwire::kEtagLength);
  std::optional<dataapi::Object> meta;
  if (out.mode.kind == 2) meta = WriteAnswerMeta(r.query().Has("meta"), etag, out.changed, stale, outcome);
  WriteExtracted(w, *answered, meta, stale, out.mode, parsed, etag);
}

}  // namespace fernwick::server::data
