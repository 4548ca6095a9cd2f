#include "core/agents/tool_agents/agy_run.h"

#include <fmt/format.h>

#include "core/agents/clean_env/clean_env.h"
#include "core/agents/folder_view/agyview.h"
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

constexpr std::string_view kDenied[] = {
    "command(*)",          "write_file(*)",        "edit_file(*)",      "search_web(*)",
    "read_url_content(*)", "open_browser_url(*)",  "browser(*)",        "execute_browser_javascript(*)",
    "call_mcp_tool(*)",    "invoke_subagent(*)",   "define_subagent(*)", "manage_subagents(*)",
    "swarm(*)",            "schedule(*)",          "send_message(*)",   "run_workflow(*)",
    "manage_task(*)"};

bool UnsafeViewPath(std::string_view p) {
  for (unsigned char c : p)
    if (c < 0x20 || std::string_view("()*?[]{},\"").find(static_cast<char>(c)) != std::string_view::npos) return true;
  return false;
}

// The permission named in `required the "NAME" permission`, if any.
std::string RequiredPermission(std::string_view err) {
  constexpr std::string_view kOpen = "required the \"";
  constexpr std::string_view kClose = "\" permission";
  for (size_t at = err.find(kOpen); at != std::string_view::npos; at = err.find(kOpen, at + 1)) {
    size_t i = at + kOpen.size(), j = i;
    while (j < err.size() && ((err[j] >= 'a' && err[j] <= 'z') || err[j] == '_')) ++j;
    if (j > i && err.substr(j, kClose.size()) == kClose) return std::string(err.substr(i, j - i));
  }
  return {};
}

std::string Raw(const json::Value& v) {
  auto s = json::Write(v, json::GoNoHtmlOptions());
  return s ? *s : std::string();
}

}  // namespace

std::string AgySettings(std::string_view view) {
  std::string root = base::TrimRight(view, "/\\");
  json::Value deny = json::Value::MakeArray();
  for (auto d : kDenied) deny.Append(d);
  json::Value v = json::Value::MakeObject();
  v.Set("allowNonWorkspaceAccess", false);
  v.Set("permissions", json::Value::MakeObject()
                           .Set("allow", json::Value::MakeArray().Append("read_file(" + root + "/**)"))
                           .Set("deny", std::move(deny)));
  v.Set("trustedWorkspaces", json::Value::MakeArray());
  return Raw(v);
}

std::vector<std::string> AgyArgs(std::string_view view, std::string_view prompt, std::string_view model,
                                 std::string_view schema) {
  std::vector<std::string> a = {"--settings", AgySettings(view), "--output-format", "json",
                                "--json-schema", std::string(schema), "--disable-slash-commands"};
  if (!model.empty()) {
    a.emplace_back("--model");
    a.emplace_back(model);
  }
  a.push_back("-p=" + std::string(prompt));
  return a;
}

base::Result<AgentReply> RunAgy(const base::Context& ctx, const std::string& program,
                                const std::vector<std::string>& login_env, const std::string& home,
                                const AgentCall& call) {
  std::string views = base::filepath::Join(call.scratch, "view");
  struct Cleanup {
    std::string dir;
    ~Cleanup() { (void)base::RemoveAll(dir); }
  } cleanup{views};
  std::string name = base::filepath::Base(call.folder);
  std::string view = base::filepath::Join(views, name);
  if (UnsafeViewPath(view))
    return base::Fail(AgentError(kEngineUnsupported,
                                 "Gemini (agy) cannot be held to a folder whose path has brackets, commas, quotes or "
                                 "wildcards. Choose another folder or another agent."));
  if (call.prompt.size() > kAgyPromptLimit)
    return base::Fail(AgentError(kTooLargeCode, "This request is too long for Gemini (agy). Ask about a smaller part "
                                                "of the folder, or choose another agent."));
  TRY(base::MkdirAll(views, 0700));
  auto copied = call.starter ? call.starter->CopyView(ctx, call.folder, view) : agyview::Build(ctx, call.folder, view);
  if (!copied) {
    if (ctx.Done()) return std::unexpected(ctx.Err().error());
    if (copied.error().Is(agyview::kTooBigCode))
      return base::Fail(AgentError(kTooLargeCode, "This folder is too big or has too many files for Gemini (agy). "
                                                  "Pick a smaller folder, or choose another agent."));
    return base::Fail(AgentError(kEngineFailed, "Fernwick could not prepare this folder for Gemini (agy): " +
                                                    copied.error().message()));
  }
  Proc p{.argv = AgyArgs(view, call.prompt, call.model, call.schema),
         .dir = view,
         .env = runner::CleanEnv(call.scratch, AgentPath(program, login_env), {"HOME=" + home, "USERPROFILE=" + home}),
         .start = call.starter,
         .started = call.started};
  p.argv.insert(p.argv.begin(), program);
  auto r = RunProgram(ctx, p);
  AgentReply reply{.model = call.model, .output = r.out + r.err};
  if (call.seen) *call.seen = reply.output;
  if (ctx.Done()) return std::unexpected(ctx.Err().error());
  if (std::string perm = RequiredPermission(r.err); !perm.empty()) {
    std::string what = perm == "command"                              ? "run a command"
                       : perm == "edit_file" || perm == "write_file" ? "change a file"
                       : perm == "read_file"                          ? "read a file outside " + name
                                                                      : "use a tool Fernwick does not allow";
    return base::Fail(RefusedError(what));
  }
  auto res = json::Read(base::TrimSpace(r.out));
  if (!res || !res->IsObject()) {
    std::string msg = "Gemini (agy) stopped without an answer.";
    if (std::string t = Tail(r.err); !t.empty()) msg += " It said: " + t;
    return base::Fail(AgentError(kEngineFailed, msg));
  }
  std::string_view status = (*res)["status"].StringOr("");
  if (status == "SUCCESS") {
    if (const auto* so = res->Find("structured_output"); so && !so->IsNull()) {
      reply.data = Raw(*so);
    } else if (auto obj = JsonObject((*res)["response"].StringOr(""))) {
      reply.data = *obj;
    } else {
      return base::Fail(AgentError(kResultInvalidCode, "Gemini (agy)'s answer was not the JSON the page asked for."));
    }
    return reply;
  }
  std::string msg = base::TrimSpace((*res)["error"].StringOr(""));
  if (msg.empty()) msg = base::ToLower(status);
  if (TooLong(msg))
    return base::Fail(AgentError(kTooLargeCode, "This question and folder are more than Gemini (agy) can take at "
                                                "once. Ask about a smaller part of the folder."));
  return base::Fail(AgentError(kEngineFailed, "Gemini (agy) could not answer: " + msg));
}

}  // namespace fernwick::aitools
