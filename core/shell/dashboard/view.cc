#include "core/shell/dashboard/view.h"

#include "core/shell/planner/classes.h"
#include "core/shell/planner/refusals.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::dashboard {
namespace {

bool GrantsPower(std::string_view type) { return appcore::ClassOf(type, "") == appcore::kClassGrants; }

void PlainCan(json::Object& can) {
  for (std::string_view type : appcore::ActionTypes()) {
    if (GrantsPower(type)) can.Set(std::string(type), false);
  }
}

void NativeCan(json::Object& can, const CanRule& rule) {
  std::map<std::string, bool> in;
  for (const json::Member& m : can) in[m.key] = m.value.BoolOr(false);
  for (const auto& [type, on] : rule(in)) can.Set(type, on);
}

void NoServe(json::Value& folder, std::string_view os) {
  if (!folder.IsObject()) return;
  folder.GetOrAdd("can").Set("serve", false);
  shellapi::Refusal r;
  r.code = "needs-confirmation";
  json::Value why = json::Value::MakeObject();
  why.Set("serve", json::Value::MakeObject().Set("code", "needs-app").Set("text", appcore::RefusalMessage(r, os)));
  if (const json::Value* old = folder.Find("why"); old && old->IsObject()) {
    for (const json::Member& m : old->object()) {
      if (m.key != "serve") why.Set(m.key, m.value);
    }
  }
  folder.GetOrAdd("why") = std::move(why);
}

}  // namespace

std::map<std::string, bool> DashboardCan(std::map<std::string, bool> can, const CanRule& native) {
  if (native) {
    for (const auto& [type, on] : native(can)) can[type] = on;
    return can;
  }
  for (std::string_view type : appcore::ActionTypes()) {
    if (GrantsPower(type)) can[std::string(type)] = false;
  }
  return can;
}

base::Result<std::string> DashboardView(std::string_view snapshot_json, const CanRule& native, std::string_view os) {
  auto doc = json::Read(snapshot_json);
  if (!doc) return base::FailWrap("dashboard: snapshot", doc.error());
  if (!doc->IsObject()) return base::Fail("dashboard: snapshot is not an object");
  json::Value& host = doc->GetOrAdd("host");
  if (!host.IsObject()) host = json::Value::MakeObject();
  json::Value& can = host.GetOrAdd("can");
  if (!can.IsObject()) can = json::Value::MakeObject();
  if (native) {
    NativeCan(can.object(), native);
  } else {
    PlainCan(can.object());
    if (json::Value* folders = doc->Find("folders"); folders && folders->IsArray()) {
      for (json::Value& f : folders->array()) NoServe(f, os);
    }
  }
  return json::Write(*doc);
}

base::Result<shellapi::SnapshotView> DashboardView(const shellapi::SnapshotView& s, const CanRule& native,
                                                   std::string_view os) {
  auto json = DashboardView(s.json, native, os);
  if (!json) return std::unexpected(json.error());
  return shellapi::SnapshotView{s.rev, std::move(*json)};
}

}  // namespace fernwick::dashboard
