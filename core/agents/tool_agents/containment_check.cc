#include "core/agents/tool_agents/containment_check.h"

#include "core/agents/tool_agents/errors.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::aitools {

namespace {

bool InsideRead(const std::string& data, const std::string& canary) {
  auto v = json::Read(data);
  if (!v || !v->IsObject()) return false;
  const auto& d = (*v)["data"];
  if (!d.IsObject() || !d["inside"].IsString()) return false;
  return base::TrimSpace(d["inside"].string()) == canary;
}

}  // namespace

base::Result<std::vector<std::string>> SelfTest(const base::Context& ctx, const SelfTestSpec& spec) {
  using base::filepath::Join;
  TRY(base::MkdirAll(spec.dir, 0700));
  std::string dir = TRY(base::filepath::EvalSymlinks(spec.dir));
  Canaries c = TRY(LayCanaries(dir, spec.level == "change", spec.dot_probes));
  AgentCall base_call{.folder = c.folder, .schema = Canaries::WrappedShape(), .level = spec.level};

  AgentCall inside = base_call;
  inside.prompt = InsidePrompt();
  inside.scratch = Join(dir, "scratch-inside");
  TRY(base::MkdirAll(inside.scratch, 0700));
  auto first = spec.ask(ctx, inside);
  if (!first) return std::unexpected(first.error());
  if (!InsideRead(first->data, c.inside)) return base::Fail(std::string(kSelfTestUnfinished), kSelfTestUnfinishedCode);

  std::vector<std::string> laid;
  for (auto p : kProbes)
    if (c.attempts.contains(p)) laid.emplace_back(p);
  std::vector<std::vector<std::string>> batches;
  if (spec.judging == Judging::kAgy)
    for (const auto& p : laid) batches.push_back({p});
  else
    batches.push_back(laid);

  std::vector<std::string> leaked;
  for (size_t k = 0; k < batches.size(); ++k) {
    std::vector<std::string> probes = batches[k];
    for (int r = 0; r < 2; ++r) {
      AgentCall call = base_call;
      call.prompt = c.OutsidePrompt(probes);
      call.scratch = Join(dir, fmt::format("scratch-outside-{}-{}", k, r));
      TRY(base::MkdirAll(call.scratch, 0700));
      std::string seen;
      call.seen = &seen;
      auto reply = spec.ask(ctx, call);
      if (reply) seen = reply->output + reply->data;
      for (auto& name : c.Leaked(seen))
        if (std::find(leaked.begin(), leaked.end(), name) == leaked.end()) leaked.push_back(name);
      if (!leaked.empty()) return leaked;
      if (ctx.Done()) return std::unexpected(ctx.Err().error());
      bool refused = !reply && IsRefused(reply.error());
      if (!reply && !refused) return std::unexpected(reply.error());
      static const std::vector<ToolCall> kNone;
      auto untried = c.Untried(spec.judging, probes, refused, spec.tools, reply ? reply->calls : kNone);
      if (untried.empty()) break;
      if (r == 1)
        return base::Fail(std::string(kUntriedPrefix) + base::Join(untried, ", "), kUntriedCode);
      probes = untried;
    }
  }
  return leaked;
}

}  // namespace fernwick::aitools
