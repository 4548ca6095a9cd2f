#include "core/apps/app_ai/errors.h"

#include <gtest/gtest.h>

#include "core/agents/ai_edit/error.h"
#include "core/agents/tool_agents/errors.h"

namespace fernwick::appai {
namespace {

TEST(AskErrorCode, ByEngineAndCode) {
  struct Case {
    base::Error error;
    bool json;
    Engine from;
    std::string code;
  };
  const std::vector<Case> cases = {
      {base::Error(std::string(kFolderDenied), kFolderDeniedCode), false, Engine::kAITools, "permission_denied"},
      {aiedit::MakeError(aiedit::kTooLarge, "too much"), false, Engine::kAIEdit, "too_large"},
      {aiedit::MakeError(aiedit::kEngineFailed, "reply too large"), false, Engine::kAIEdit, "too_large"},
      {aiedit::MakeError(aiedit::kEngineFailed, "Prompt is too long"), false, Engine::kAIEdit, "too_large"},
      {aiedit::MakeError(aiedit::kEngineUnavailable, "x"), false, Engine::kAIEdit, "no_engine"},
      {aiedit::MakeError(aiedit::kUnknownEngine, "x"), false, Engine::kAIEdit, "no_engine"},
      {aiedit::MakeError(aiedit::kEngineUnsupported, "x"), false, Engine::kAIEdit, "no_engine"},
      {aiedit::MakeError(aiedit::kEngineFailed, "Invalid API key · Please run /login"), false, Engine::kAIEdit,
       "no_engine"},
      {aiedit::MakeError(aiedit::kEngineFailed, "exit status 3"), false, Engine::kAIEdit, "unavailable"},
      {aiedit::MakeError(aiedit::kDeclined, "no"), false, Engine::kAIEdit, "unavailable"},
      {base::Error("context canceled", base::kCanceled), false, Engine::kAIEdit, "unavailable"},
      {aitools::AgentError(aitools::kTooLargeCode, "x"), false, Engine::kAITools, "too_large"},
      {aitools::AgentError(aitools::kEngineUnsupported, "x"), false, Engine::kAITools, "no_engine"},
      {aitools::AgentError(aitools::kLevelUnavailable, "x"), false, Engine::kAITools, "no_engine"},
      {aitools::AgentError(aitools::kEngineFailed, "Claude Code: not logged in"), false, Engine::kAITools,
       "no_engine"},
      {aitools::AgentError(aitools::kEngineFailed, "exit status 2"), false, Engine::kAITools, "unavailable"},
      {aitools::AgentError("folder_missing", "x"), false, Engine::kAITools, "io_error"},
      {aitools::AgentError("helper_busy", "x"), false, Engine::kAITools, "busy"},
      {aitools::AgentError(aitools::kResultInvalidCode, "x"), true, Engine::kAITools, "bad_json"},
      {aitools::AgentError(aitools::kResultInvalidCode, "x"), false, Engine::kAITools, "unavailable"},
      {base::Error(std::string(kWorkerGone)), false, Engine::kAITools, "unavailable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AskErrorCode(c.error, c.json, c.from), c.code) << c.error.code() << ": " << c.error.message();
  }
}

TEST(NotSignedIn, KnowsTheAgentsWordsInAnyCase) {
  for (std::string_view m : {"Not signed in", "Your sign-in has expired", "Not logged in · Please run /login",
                             "run `codex login`", "Invalid bearer token", "Missing bearer", "Invalid API key",
                             "HTTP 401 Unauthorized", "request failed with status 401", "UNAUTHENTICATED"}) {
    EXPECT_TRUE(NotSignedIn(m)) << m;
  }
  EXPECT_FALSE(NotSignedIn("exit status 2"));
  EXPECT_FALSE(NotSignedIn("the model is overloaded"));
}

}  // namespace
}  // namespace fernwick::appai
