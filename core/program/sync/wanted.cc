#include "core/program/sync/wanted.h"

#include <algorithm>

#include "core/program/sync/service.h"
#include "core/program/sync/state.h"
#include "core/served/mounts/mounts.h"
#include "core/served/service_link/link.h"
#include "lib/json/reader.h"

namespace fernwick::hostsync {

using hoststate::App;

std::optional<json::Value> WantedState(App& a, const std::string& leave_out) {
  State& s = Of(a);
  json::Value body = json::Value::MakeObject();
  {
    std::lock_guard lk(s.mu);
    auto rec = RecordLocked(a);
    if (!rec) {
      a.Logf("Could not send the sync state: sync.json: {}", rec.error().message());
      return std::nullopt;
    }
    const config::Sync& r = **rec;
    if (!r.Account) return std::nullopt;
    json::Value sessions = json::Value::MakeArray();
    if (!r.KeyRefused) {
      // The sessions exactly as the file holds them.
      auto text = config::EncodeSync(r);
      auto whole = text ? json::Read(*text) : base::Result<json::Value>(std::unexpected(text.error()));
      if (!whole) {
        a.Logf("Could not send the sync state: sync.json: {}", whole.error().message());
        return std::nullopt;
      }
      // Less the sessions whose first download runs now: the state sent
      // when it ends carries them.
      if (const json::Value* list = whole->Find("syncSessions"); list && list->IsArray()) {
        for (const json::Value& x : list->array()) {
          const json::Value* id = x.Find("id");
          if (!(id && id->IsString() && s.binding.contains(id->string()))) sessions.array().push_back(x);
        }
      }
    }
    body.object().Set("deviceId", r.DeviceID);
    body.object().Set("paused", r.Paused);
    body.object().Set("sessions", std::move(sessions));
  }
  std::vector<std::pair<std::string, std::string>> roots;
  if (a.mounts) {
    for (const servedmount::MountedFolder& m : a.mounts->List()) {
      if (m.id != leave_out) roots.emplace_back(m.id, m.path);
    }
  }
  std::sort(roots.begin(), roots.end());
  json::Value list = json::Value::MakeArray();
  for (auto& [id, path] : roots) list.array().push_back(json::Value::MakeObject().Set("id", id).Set("path", path));
  body.object().Set("roots", std::move(list));
  return body;
}

void SendSyncWanted(App& a, const std::string& leave_out) {
  if (!a.served_host || !RunningService(a)) return;
  State& s = Of(a);
  std::lock_guard send(s.wanted_mu);
  std::optional<json::Value> body = WantedState(a, leave_out);
  if (!body) return;
  json::Value answer;
  base::Status st = CallService(a, base::Background(), "/sync/v1/configure", *body, &answer, s.limits.configure);
  if (!st) {
    if (!servicelink::IsServiceUnavailable(st.error())) {
      a.Logf("The live-room service did not take the sync state: {}", st.error().message());
    }
    return;
  }
  const json::Value* ok = answer.Find("ok");
  const std::string error(answer.Find("error") ? answer.Find("error")->StringOr("") : "");
  if (!(ok && ok->IsBool() && ok->bool_value()) && error != "not-connected") {
    a.Logf("The live-room service refused the sync state: {}", error);
  }
}

}  // namespace fernwick::hostsync
