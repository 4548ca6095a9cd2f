#include "core/agents/tool_agents/codex_run.h"

#include <unistd.h>

#include <fmt/format.h>

#include "core/agents/clean_env/clean_env.h"
#include "core/agents/tool_agents/errors.h"
#include "core/agents/tool_agents/programs.h"
#include "core/agents/tool_agents/reply_text.h"
#include "core/agents/tool_agents/run_program.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"

namespace fernwick::aitools {

namespace {

constexpr std::string_view kConfig =
    "default_permissions = \"folder-read\"\n"
    "\n"
    "[permissions.folder-read.filesystem]\n"
    "\":minimal\" = \"read\"\n"
    "\n"
    "[permissions.folder-read.filesystem.\":workspace_roots\"]\n"
    "\".\" = \"read\"\n"
    "\"**/.*\" = \"none\"\n"
    "\"**/.*/**\" = \"none\"\n"
    "\n"
    "[permissions.folder-read.network]\n"
    "enabled = false\n";

constexpr size_t kAuthLimit = size_t{1} << 20;

}  // namespace

void WriteBackCodexAuth(const std::string& home, const std::string& before, const std::string& copy) {
  auto renewed = base::ReadFileLimited(copy, kAuthLimit);
  if (!renewed || *renewed == before) return;
  auto parsed = json::Read(*renewed);
  if (!parsed || !parsed->IsObject()) return;
  std::string mine = base::filepath::Join(home, ".codex", "auth.json");
  auto now = base::ReadFileLimited(mine, kAuthLimit);
  if (!now || *now != before) return;
  std::string tmp = fmt::format("{}.fernwick-{}", mine, getpid());
  if (!base::WriteFile(tmp, *renewed, 0600)) return;
  if (!base::Rename(tmp, mine)) (void)base::Remove(tmp);
}

base::Result<AgentReply> RunCodex(const base::Context& ctx, const std::string& program,
                                  const std::vector<std::string>& login_env, const std::string& home,
                                  const AgentCall& call) {
  std::string codex_home = base::filepath::Join(call.scratch, "codex-home");
  TRY(base::MkdirAll(codex_home, 0700));
  TRY(base::WriteFile(base::filepath::Join(codex_home, "config.toml"), kConfig, 0600));
  auto auth = base::ReadFileLimited(base::filepath::Join(home, ".codex", "auth.json"), kAuthLimit);
  if (!auth)
    return base::Fail(AgentError(
        kEngineFailed, "Codex is not signed in on this computer. Run codex in Terminal once to sign in, then try again."));
  std::string auth_copy = base::filepath::Join(codex_home, "auth.json");
  TRY(base::WriteFile(auth_copy, *auth, 0600));
  std::string schema_file = base::filepath::Join(call.scratch, "schema.json");
  std::string answer_file = base::filepath::Join(call.scratch, "answer.txt");
  TRY(base::WriteFile(schema_file, call.schema, 0600));

  Proc p{.argv = {program, "exec", "--ephemeral", "--skip-git-repo-check", "--color", "never", "--cd", call.folder,
                  "--output-schema", schema_file, "-o", answer_file},
         .dir = call.folder,
         .env = runner::CleanEnv(call.scratch, AgentPath(program, login_env), {"CODEX_HOME=" + codex_home}),
         .stdin_text = call.prompt,
         .start = call.starter,
         .started = call.started};
  for (const char* f : {"apps", "browser_use", "computer_use", "plugins", "image_generation", "multi_agent"}) {
    p.argv.emplace_back("--disable");
    p.argv.emplace_back(f);
  }
  if (!call.model.empty()) {
    p.argv.emplace_back("-m");
    p.argv.emplace_back(call.model);
  }
  p.argv.emplace_back("-");
  auto r = RunProgram(ctx, p);
  WriteBackCodexAuth(home, *auth, auth_copy);
  AgentReply reply{.model = call.model, .output = r.out + r.err};
  if (call.seen) *call.seen = reply.output;
  if (ctx.Done()) return std::unexpected(ctx.Err().error());
  if (!r.status && TooLong(r.out + r.err))
    return base::Fail(AgentError(kTooLargeCode, "This question and folder are more than Codex's model can take at "
                                                "once. Ask about a smaller part of the folder."));
  auto answer = r.status ? base::ReadFileLimited(answer_file, kHeldOutput) : base::Result<std::string>();
  if (!r.status || !answer) {
    std::string msg = "Codex stopped without an answer.";
    if (std::string t = Tail(r.err); !t.empty()) msg += " It said: " + t;
    return base::Fail(AgentError(kEngineFailed, msg));
  }
  reply.output += *answer;
  auto obj = JsonObject(*answer);
  if (!obj) return base::Fail(AgentError(kResultInvalidCode, "Codex's answer was not the JSON the page asked for."));
  reply.data = *obj;
  return reply;
}

}  // namespace fernwick::aitools
