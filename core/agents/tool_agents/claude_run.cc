#include "core/agents/tool_agents/claude_run.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "core/agents/clean_env/clean_env.h"
#include "core/agents/tool_agents/errors.h"
#include "core/agents/tool_agents/programs.h"
#include "core/agents/tool_agents/reply_text.h"
#include "core/agents/tool_agents/run_program.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::aitools {

namespace {

constexpr std::string_view kReadDeny = R"x({"permissions":{"deny":["Read(**/.*)","Read(**/.*/**)"]}})x";

std::string RawJson(const json::Value* v) {
  if (!v) return {};
  auto s = json::Write(*v, json::GoNoHtmlOptions());
  return s ? *s : std::string();
}

std::string StoppedAnswer(const std::string& err) {
  std::string msg = "Claude Code stopped without an answer.";
  if (std::string t = Tail(err); !t.empty()) msg += " It said: " + t;
  return msg;
}

}  // namespace

std::vector<std::string> ClaudeTools(std::string_view level) {
  if (level == "change") return {"Read", "Grep", "Glob", "Edit", "Write"};
  return {"Read", "Grep", "Glob"};
}

std::vector<std::string> ClaudeArgs(std::string_view level, std::string_view model, std::string_view schema) {
  std::vector<std::string> a = {"-p", "--restricted", "--tools", base::Join(ClaudeTools(level), ","),
                                "--strict-mcp-config", "--setting-sources", "", "--permission-mode",
                                level == "change" ? "acceptEdits" : "dontAsk", "--no-session-persistence",
                                "--output-format", "stream-json", "--verbose", "--max-turns", "40",
                                "--json-schema", std::string(schema)};
  if (level == "read") {
    a.emplace_back("--settings");
    a.emplace_back(kReadDeny);
  }
  if (!model.empty()) {
    a.emplace_back("--model");
    a.emplace_back(model);
  }
  return a;
}

base::Result<std::vector<std::string>> ClaudeEnv(const std::string& scratch, const std::string& path,
                                                 const std::string& token) {
  std::string tmp = base::filepath::Join(scratch, "tmp");
  TRY(base::MkdirAll(tmp, 0700));
  return runner::CleanEnv(scratch, path,
                          {"CLAUDE_CODE_OAUTH_TOKEN=" + token, "CLAUDE_CODE_TMPDIR=" + tmp, "DISABLE_TELEMETRY=1",
                           "DISABLE_AUTOUPDATER=1", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1"});
}

base::Result<bool> ClaudeHasRestricted(const base::Context& ctx, const std::string& program,
                                       const std::vector<std::string>& login_env, const std::string& home) {
  base::Context probe = base::WithTimeout(ctx, std::chrono::seconds(15));
  Proc p{.argv = {program, "--help"}, .dir = home, .env = runner::CleanEnv(home, AgentPath(program, login_env), {})};
  auto r = RunProgram(probe, p);
  if (!r.status && r.out.empty() && r.err.empty()) return base::FailWrap("claude --help", r.status.error());
  for (const auto& line : base::Split(r.out, "\n")) {
    auto fields = base::Fields(line);
    if (fields.empty()) continue;
    if (base::TrimSuffix(fields[0], ",") == "--restricted") return true;
  }
  return false;
}

base::Result<AgentReply> RunClaude(const base::Context& ctx, const std::string& program,
                                   const std::vector<std::string>& login_env, const std::string& token,
                                   const AgentCall& call) {
  std::vector<std::string> allowed = ClaudeTools(call.level);
  allowed.emplace_back("StructuredOutput");
  AgentReply reply;
  reply.model = call.model;
  std::string stopped_by;
  std::optional<json::Value> result;
  Proc p{.argv = ClaudeArgs(call.level, call.model, call.schema),
         .dir = call.folder,
         .env = TRY(ClaudeEnv(call.scratch, AgentPath(program, login_env), token)),
         .stdin_text = call.prompt,
         .start = call.starter,
         .started = call.started};
  p.argv.insert(p.argv.begin(), program);
  p.line = [&](std::string_view line) {
    auto ev = json::Read(line);
    if (!ev || !ev->IsObject()) return true;
    std::string_view type = (*ev)["type"].StringOr("");
    if (type == "system" && (*ev)["subtype"].StringOr("") == "init") {
      if (auto m = (*ev)["model"].StringOr(""); !m.empty()) reply.model = std::string(m);
      if (const auto* tools = ev->Find("tools"); tools && tools->IsArray()) {
        for (const auto& t : tools->array()) {
          std::string name(t.StringOr(""));
          if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            stopped_by = "the tool " + name;
            return false;
          }
        }
      }
      if ((*ev)["mcp_servers"].size() > 0) {
        stopped_by = "an MCP server";
        return false;
      }
    } else if (type == "assistant") {
      const auto& content = (*ev)["message"]["content"];
      if (content.IsArray())
        for (const auto& item : content.array())
          if (item["type"].StringOr("") == "tool_use")
            reply.calls.push_back({std::string(item["name"].StringOr("")), RawJson(item.Find("input"))});
    } else if (type == "result") {
      result = std::move(*ev);
    }
    return true;
  };
  auto r = RunProgram(ctx, p);
  reply.output = r.out + r.err;
  if (call.seen) *call.seen = reply.output;
  if (ctx.Done()) return std::unexpected(ctx.Err().error());
  if (!stopped_by.empty())
    return base::Fail(AgentError(kEngineUnsupported,
                                 fmt::format("This Claude Code started with {}, which this Fernwick does not know, so "
                                             "Fernwick stopped it before it read anything. Fernwick needs an update "
                                             "to work with this Claude Code.",
                                             stopped_by)));
  if (!r.status && !r.started) return base::Fail(AgentError(kEngineFailed, StoppedAnswer(r.status.error().message())));
  if (!result) return base::Fail(AgentError(kEngineFailed, StoppedAnswer(r.err)));
  const json::Value& res = *result;
  if (res["is_error"].BoolOr(false)) {
    if (res["api_error_status"].IntOr(0) == 401) return base::Fail(std::string(kSignInRefused), kSignInRefusedCode);
    std::string msg = base::TrimSpace(res["result"].StringOr(""));
    if (msg.empty()) msg = std::string(res["subtype"].StringOr(""));
    if (TooLong(msg))
      return base::Fail(AgentError(kTooLargeCode, "This question and folder are more than Claude Code's model can "
                                                  "take at once. Ask about a smaller part of the folder."));
    return base::Fail(AgentError(kEngineFailed, "Claude Code could not answer: " + msg));
  }
  if (const auto* so = res.Find("structured_output"); so && !so->IsNull()) {
    reply.data = RawJson(so);
  } else if (auto obj = JsonObject(res["result"].StringOr(""))) {
    reply.data = *obj;
  } else {
    return base::Fail(AgentError(kResultInvalidCode, "Claude Code's answer was not the JSON the page asked for."));
  }
  return reply;
}

base::Status RenewClaude(const base::Context& ctx, const std::string& program,
                         const std::vector<std::string>& login_env, const std::string& home,
                         const std::string& scratch) {
  base::Context renew = base::WithTimeout(ctx, std::chrono::seconds(90));
  Proc p{.argv = {program, "-p", "--strict-mcp-config", "--setting-sources", "", "--disable-slash-commands",
                  "--output-format", "json", "--no-session-persistence", "--max-turns", "1", "--tools", "",
                  "--model", "haiku", "Reply with the word OK."},
         .dir = scratch,
         .env = runner::CleanEnv(scratch, AgentPath(program, login_env), {"HOME=" + home, "USERPROFILE=" + home})};
  return RunProgram(renew, p).status;
}

}  // namespace fernwick::aitools
