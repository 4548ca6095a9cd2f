#include "core/apps/app_ai/engines.h"

#include "core/agents/ai_edit/engines.h"
#include "lib/json/writer.h"

namespace fernwick::appai {

std::optional<Builtin> BuiltinAgent(std::string_view name) {
  std::string n = name.empty() ? "claude" : std::string(name);
  static const aiedit::EngineTable builtins = aiedit::ResolveEngines({});
  auto it = builtins.find(n);
  if (it == builtins.end() || it->second.adapter == "generic") return std::nullopt;
  return Builtin{it->second.name, it->second.adapter, it->second.model};
}

aiedit::AskOptions AskOptionsFor(const EngineSettings& s, bool allow_generic, bool mock) {
  return aiedit::AskOptions{.default_engine = s.default_engine,
                            .engines = s.engines,
                            .models = s.models,
                            .efforts = s.efforts,
                            .mock = mock,
                            .allow_generic = allow_generic};
}

Availability Available(const std::vector<pageapps::Grant>& rows, const EngineSettings& s, bool full_access,
                       bool mock) {
  for (const auto& g : rows) {
    if (g.power == "ai" && g.scope.empty() && g.answer == pageapps::kNever) return {};
  }
  aiedit::Readiness r = aiedit::AskReady(AskOptionsFor(s, full_access, mock));
  Availability a{r.ready, r.agent};
  if (!a.ready && mock) {
    if (auto b = BuiltinAgent(s.default_engine)) return {true, b->name};
    return {false, ""};
  }
  return a;
}

std::string AvailabilityJSON(const Availability& a) {
  json::Value v = json::Value::MakeObject();
  v.Set("ready", a.ready);
  v.Set("engine", a.engine);
  return json::Write(v).value_or("{}");
}

}  // namespace fernwick::appai
