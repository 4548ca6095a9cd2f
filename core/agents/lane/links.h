// What the lane asks of a host that also links documents to agent sessions
// and runs agent turns: the binding routes (POST and GET /bindings, DELETE
// /bindings/{id}) and the turn reports (POST /turns/{id}/status and /done).
// A host offers them by also deriving from BindingHost or TurnHost; a host
// that does not answers those routes 404.
#pragma once

#include <string>
#include <utility>

#include "core/agents/lane/lane.h"
#include "lib/json/value.h"

namespace fernwick::agentlane {

// One link of a document to an agent's session. JSON keys: "id", "path",
// "kind", "session", then "cwd", "name", "onNotify", "source", "createdAt"
// (each left out when empty).
struct SessionBinding {
  std::string id, path, kind, session, cwd, name, on_notify, source, created_at;
};

json::Value ToJson(const SessionBinding& b);

class BindingHost {
 public:
  virtual ~BindingHost() = default;
  // Stores the link (refusals: kBindingRefused, kInvalidBinding,
  // kNotReachable); gives it as stored.
  virtual Outcome<SessionBinding> PutBinding(const base::Context& ctx, const SessionBinding& b) = 0;
  // The link of the document at path, and whether there is one.
  virtual Outcome<std::pair<SessionBinding, bool>> GetBinding(const base::Context& ctx, const std::string& path) = 0;
  // Whether a link with the id was removed.
  virtual Outcome<bool> DeleteBinding(const base::Context& ctx, const std::string& id) = 0;
};

class TurnHost {
 public:
  virtual ~TurnHost() = default;
  // Whether a turn of that id is live (the report was taken).
  virtual Outcome<bool> ReportTurnStatus(const base::Context& ctx, const std::string& turn_id,
                                         const std::string& text) = 0;
  virtual Outcome<bool> ReportTurnDone(const base::Context& ctx, const std::string& turn_id,
                                       const std::string& note) = 0;
};

}  // namespace fernwick::agentlane
