#include "core/shared/unsaved_report/report.h"

#include <optional>

#include "lib/json/decode.h"
#include "lib/json/reader.h"

namespace fernwick::unsavedreport {

namespace {

// The report as it arrives: unsaved stays empty when missing or null.
struct Wire {
  std::string tab;
  int64_t seq = 0;
  std::optional<bool> unsaved;
  bool frozen = false;
};

base::Status FromJson(const json::Value& v, Wire* w, const json::DecodeOptions& o) {
  json::Fields f(v, "Report", o);
  f("tab", &w->tab)("seq", &w->seq)("unsaved", &w->unsaved)("frozen", &w->frozen);
  return f.Finish();
}

bool ValidTab(std::string_view tab) {
  if (tab.empty() || tab.size() > 64) return false;
  for (char c : tab) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

base::Result<Report> Read(std::string_view body) {
  std::string_view limited = body.substr(0, kMaxBodyBytes);
  base::Result<json::Value> v = json::ReadPrefix(limited);
  Wire w;
  if (!v.has_value() || !json::Decode(*v, &w).has_value()) {
    return base::Fail(std::string(kNotAReport), base::kInvalid);
  }
  if (!ValidTab(w.tab) || w.seq <= 0 || !w.unsaved.has_value()) {
    return base::Fail(std::string(kBadFields), base::kInvalid);
  }
  return Report{std::move(w.tab), w.seq, *w.unsaved, w.frozen};
}

}  // namespace fernwick::unsavedreport
