// Run: one folder job, from the choice of the agent to a result that
// matches the page's schema, with the sources the answer names read and
// stored.
#include <fmt/format.h>

#include "core/agents/ai_tools/answer_shape.h"
#include "core/agents/ai_tools/git_context.h"
#include "core/agents/ai_tools/schema_check.h"
#include "core/agents/ai_tools/service.h"
#include "core/agents/tool_agents/agy_run.h"
#include "core/agents/tool_agents/errors.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::aitools {

namespace {

// The data without a top-level "sources" member, members in key order;
// unchanged when it is no object or has none.
std::string WithoutSources(const std::string& data) {
  auto v = json::Read(data);
  if (!v || !v->IsObject() || !v->object().Contains("sources")) return data;
  v->object().Erase("sources");
  json::WriteOptions o = json::GoNoHtmlOptions();
  o.key_order = json::KeyOrder::kSorted;
  auto s = json::Write(*v, o);
  return s ? *s : data;
}

}  // namespace

base::Result<RunResult> Service::Run(const base::Context& ctx, const Job& job) {
  StatusFn status = job.status ? job.status : [](std::string_view, std::string_view) {};
  Installed agent = TRY(Pick(ctx, job.request.engine, job.preferred));
  std::string name = DisplayName(agent.name);
  if (job.level == "change" && agent.name != "claude")
    return base::Fail(AgentError(kLevelUnavailable, name + " can only read a folder for a page. Choose Claude Code in "
                                                           "Fernwick to let a page change files."));
  if (job.level != "read" && job.level != "change")
    return base::Fail(AgentError(kLevelUnavailable,
                                 "Fernwick lets an agent read a folder, or change files in it, but nothing more."));
  auto folder = base::filepath::EvalSymlinks(job.folder);
  if (!folder || !base::IsDir(*folder)) return base::Fail(FolderMissing(job.folder));
  auto slot = TRY(Acquire(ctx, agent.name, status));
  TRY(Check(ctx, agent, job.level, status));
  status("starting", "Reading the folder's git history");
  int64_t budget = agent.name == "agy" ? static_cast<int64_t>(kAgyPromptLimit / 2) : kContextDiffBytes;
  std::string git = TRY(GitContext(ctx, gate_, pool_, *folder, budget));
  std::string schema = Wrap(job.request.request.schema, job.request.request.sources);
  std::string scratch = TRY(NewScratch("run"));
  struct Cleanup {
    std::string dir;
    ~Cleanup() { (void)base::RemoveAll(dir); }
  } cleanup{scratch};
  std::string base_name = BaseName(*folder);
  status("working", fmt::format("{} is reading {}", name, base_name));
  std::string model;
  if (auto it = job.models.find(agent.name); it != job.models.end()) model = it->second;
  AgentCall call{.folder = *folder,
                 .prompt = Prompt(job.level, base_name, git, job.request.request),
                 .schema = schema,
                 .level = job.level,
                 .model = model,
                 .scratch = scratch,
                 .started = job.started};
  AgentReply reply = TRY(Call(ctx, agent, call, status));
  std::string data = job.request.request.sources ? reply.data : WithoutSources(reply.data);
  if (auto st = Validate(schema, data); !st)
    return base::Fail(AgentError(kResultInvalidCode, fmt::format("{}'s answer did not match what the page asked for "
                                                                 "({}). Try again.",
                                                                 name, st.error().message())));
  auto answer = json::Read(data);
  const json::Value* d = answer && answer->IsObject() ? answer->Find("data") : nullptr;
  auto refs = answer ? ParseSourceRefs((*answer)["sources"]) : base::Result<std::vector<SourceRef>>();
  if (!d || !refs)
    return base::Fail(AgentError(kResultInvalidCode, name + "'s answer was not the JSON the page asked for."));
  status("collecting", "Collecting the code the answer is about");
  std::vector<Source> sources = TRY(Expand(ctx, gate_, pool_, *folder, *refs, job.put));
  auto raw = json::Write(*d, json::GoNoHtmlOptions());
  return RunResult{.data = raw ? *raw : "null",
                   .sources = std::move(sources),
                   .engine = agent.name,
                   .model = reply.model.empty() ? model : reply.model};
}

}  // namespace fernwick::aitools
