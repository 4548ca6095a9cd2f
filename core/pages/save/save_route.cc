// POST /_/save/{token}: a page saves its whole new markup.
//
// The route checks what it can without the document's write lock (token,
// lapsed save permission, the hidden recalculation browser's exact
// condition, body size and type), then hands the save to the save road
// (save_road.cc) and writes its answer. Data writes that wait for this
// save's recalculation are told the outcome once the answer is written.
#include "core/pages/save/save_road.h"

#include "core/history/admission/floor.h"
#include "core/pages/site/answers.h"
#include "core/pages/site/save_answers.h"
#include "lib/base/pass_times.h"
#include "lib/base/strings.h"
#include "lib/http/json_answer.h"
#include "lib/http/reader.h"
#include "lib/json/value.h"

namespace fernwick::server::save {
namespace {

base::PassTime body_pass("save.body");

// Records the status of the answer written through it.
class StatusRecorder : public http::ResponseWriter {
 public:
  explicit StatusRecorder(http::ResponseWriter& inner) : inner_(inner) {}
  http::Header& header() override { return inner_.header(); }
  void WriteHeader(int code) override {
    if (status_ == 0) status_ = code;
    inner_.WriteHeader(code);
  }
  base::Status Write(std::string_view data) override {
    if (status_ == 0) status_ = 200;
    return inner_.Write(data);
  }
  base::Status Flush() override { return inner_.Flush(); }
  base::Status SetWriteDeadline(TimePoint deadline) override { return inner_.SetWriteDeadline(deadline); }
  ResponseWriter* Unwrap() override { return &inner_; }
  int status() const { return status_; }

 private:
  http::ResponseWriter& inner_;
  int status_ = 0;
};

}  // namespace

void SaveRoad::HandleSave(http::ResponseWriter& w, http::Request& r) {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  if (site_.TrustedWriteRevoked(*doc)) return WriteError(w, 401, "invalid token");
  const bool hidden = site_.IsHiddenRecalcRequest(r);
  auto [if_match, has_if_match] = ListHeader(r, "If-Match");
  if (hidden) {
    if (!has_if_match || !OneTagCondition(if_match))
      return WritePageError(w, 428, "if-match-required",
                            "hidden recalculation save requires an exact If-Match header");
  }
  // Waits of recalculated data writes hear how this save ended.
  const std::string path = doc->Path();
  const std::string wait_tag = base::TrimSpace(if_match);
  RecalcWaits* waits = needs_.recalc_waits ? needs_.recalc_waits() : nullptr;
  const bool tell_waits = has_if_match && waits && waits->Matching(path, wait_tag);
  StatusRecorder recorder(w);
  http::ResponseWriter& out = tell_waits ? static_cast<http::ResponseWriter&>(recorder) : w;
  Save(out, r, doc, if_match, has_if_match, hidden);
  if (tell_waits) {
    int status = recorder.status();
    waits->SaveFinished(path, if_match, status >= 200 && status <= 299, hidden);
  }
}

void SaveRoad::Save(http::ResponseWriter& w, http::Request& r, const std::shared_ptr<session::File>& doc,
                  const std::string& if_match, bool has_if_match, bool hidden) {
  r.LimitBody(kMaxSaveBytes);
  // A page of several MiB is read into one buffer of its declared length,
  // which then goes down the road as the request's bytes.
  auto body = [&] {
    base::TimedPass timed(body_pass);
    return http::ReadAll(r.body());
  }();
  if (!body) {
    if (body.error().Is(base::kTooLarge)) return WriteSaveError(w, 413, "body too large (max 50MB)", "too-large", "");
    return WriteSaveError(w, 500, "read error", "", "");
  }
  if (body->empty()) return WriteSaveError(w, 400, "empty body", "", "");
  if (IsJSONContentType(r.header.Get("Content-Type")))
    return WritePageError(w, 415, "unsupported-type", "/_/save takes the document as text, not JSON.");

  SaveRequest req;
  req.host = r.host;
  req.body = std::move(*body);
  req.if_match = if_match;
  req.has_if_match = has_if_match;
  std::string save_id = r.header.Get("Save-ID");
  if (save_id.size() <= kMaxSaveIDBytes) req.save_id = std::move(save_id);
  // The stream that hears of this save without its page (see SaveOrigin).
  if (std::string stream = r.header.Get("Save-Stream"); ValidResumeID(stream)) req.save_stream = std::move(stream);
  std::tie(req.conversion, req.has_conversion) = ListHeader(r, "Blockeditor-Conversion");
  req.blockeditor_write = base::TrimSpace(r.header.Get("Blockeditor-Write"));
  req.format_capability = pageadmission::FormatCapability(r.header.Get(pageadmission::kFormatHeader));
  req.provenance = ProvenanceFromRequest(r);
  req.hidden_recalc = hidden;

  SaveResult res = SaveDocument(doc, req, std::move(req.body));
  if (res.refusal) return res.refusal->answer(w);
  json::Object o;
  o.Set("etag", json::Value(res.etag));
  if (res.stale) {
    o.Set("msg", json::Value(doc->BaseName() +
                             " had been changed outside this tab. Your version was saved; the previous one is in "
                             "Backups."));
    o.Set("msgType", json::Value("warning"));
  } else {
    o.Set("msg", json::Value("Saved"));
    o.Set("msgType", json::Value("success"));
  }
  o.Set("ok", json::Value(true));
  if (!req.save_id.empty()) o.Set("saveId", json::Value(req.save_id));
  NoStoreJSON(w);
  (void)http::WriteJSON(w, 200, json::Value(std::move(o)));
}

}  // namespace fernwick::server::save
