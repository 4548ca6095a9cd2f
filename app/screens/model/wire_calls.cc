#include "app/screens/model/wire_calls.h"

#include <utility>

#include "app/hostwire/action_from_wire.h"

namespace fernwick::app::screens {
namespace {

base::Result<hostwire::HostAction> Action(std::string_view type, const json::Value& args) {
  if (args.IsNull()) return hostwire::actionFromWire(type, json::Object());
  if (!args.IsObject()) return base::Fail("screens: an action's arguments are one object");
  return hostwire::actionFromWire(type, args.object());
}

json::Value OutcomeJSON(const hostwire::HostOutcome& outcome) {
  json::Object out;
  if (const auto* r = std::get_if<hostwire::HostOutcome::refused>(&outcome.value)) {
    const hostwire::HostRefusal& f = r->refusal;
    json::Object refusal;
    refusal.Set("code", json::Value(f.code));
    refusal.Set("text", json::Value(f.text));
    refusal.Set("retryable", json::Value(f.retryable));
    refusal.Set("field", f.field ? json::Value(*f.field) : json::Value(nullptr));
    refusal.Set("subjectID", f.subjectID ? json::Value(*f.subjectID) : json::Value(nullptr));
    json::Array documents;
    for (const std::string& d : f.documents) documents.push_back(json::Value(d));
    refusal.Set("documents", json::Value(std::move(documents)));
    out.Set("refused", json::Value(std::move(refusal)));
  } else {
    out.Set("done", json::Value(true));
  }
  return json::Value(std::move(out));
}

}  // namespace

base::Result<void> sendWire(appmodel::AppModel& model, std::string_view type, const json::Value& args) {
  auto action = Action(type, args);
  if (!action) return std::unexpected(action.error());
  model.send(std::move(*action));
  return {};
}

base::Result<void> submitWire(appmodel::AppModel& model, std::string_view type, const json::Value& args,
                              std::function<void(json::Value)> done) {
  auto action = Action(type, args);
  if (!action) return std::unexpected(action.error());
  model.submit(std::move(*action), [done = std::move(done)](hostwire::HostOutcome o) { done(OutcomeJSON(o)); });
  return {};
}

}  // namespace fernwick::app::screens
