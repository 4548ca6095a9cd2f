// POST /_/unsaved/{token}: a page says whether it holds edits not saved
// yet; the report goes to the program area through the UnsavedReport
// hook.
#include "core/pages/save/save_road.h"

#include "core/pages/site/answers.h"
#include "core/shared/unsaved_report/report.h"
#include "lib/http/reader.h"

namespace fernwick::server::save {

void SaveRoad::HandleUnsavedReport(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  // One byte past the limit tells a body that is too long.
  r.LimitBody(unsavedreport::kMaxBodyBytes + 1);
  auto body = http::ReadAll(r.body());
  std::string text = body ? std::move(*body) : std::string();
  if (!body && !body.error().Is(base::kTooLarge)) return WriteError(w, 400, unsavedreport::kNotAReport);
  if (!body || text.size() > unsavedreport::kMaxBodyBytes) return WriteError(w, 400, unsavedreport::kNotAReport);
  auto report = unsavedreport::Read(text);
  if (!report) return WriteError(w, 400, report.error().message());
  if (site_.hooks().UnsavedReport) {
    const bool app_window = r.header.Get("User-Agent").find(site::kAppWindowAgent) != std::string::npos;
    site_.hooks().UnsavedReport(doc->Path(), report->tab, report->seq, report->unsaved, report->frozen, app_window);
  }
  w.WriteHeader(204);
}

}  // namespace fernwick::server::save
