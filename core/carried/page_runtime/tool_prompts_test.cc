#include "core/carried/page_runtime/tool_prompts.h"

#include <gtest/gtest.h>

namespace fernwick::wispruntime {
namespace {

Table OneRelease(const std::map<std::string, std::string>& files) {
  Release r;
  r.version = "1.0.0";
  for (const auto& [path, bytes] : files) r.files[path] = File{std::string(64, 'a'), "text/markdown", 1};
  Table t;
  t.releases["1.0.0"] = r;
  t.selected = "1.0.0";
  return t;
}

TEST(ToolPrompts, BothFilesTrimmedOrNone) {
  struct Case {
    std::map<std::string, std::string> files;
    std::optional<std::string> prompt;
  } cases[] = {
      {{{"tool-generation/system.md", "\n  make tools \n\n"}, {"tool-generation/context.md", "\tthe context\n"}},
       "make tools\n\nthe context\n"},
      {{{"tool-generation/system.md", "make tools"}}, std::nullopt},
      {{{"tool-generation/system.md", "make tools"}, {"tool-generation/context.md", " \n\t "}}, std::nullopt},
      {{{"tool-generation/system.md", ""}, {"tool-generation/context.md", "the context"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> tree;
    for (const auto& [path, bytes] : c.files) tree["1.0.0/" + path] = bytes;
    EXPECT_EQ(PageToolPromptsIn(OneRelease(c.files), Tree::FromFiles(tree)), c.prompt);
  }
}

// The carried release ships both files: the prompt says what a reply is.
TEST(ToolPrompts, TheCarriedReleaseHasThePrompt) {
  auto prompt = ReadPageToolPrompts();
  ASSERT_TRUE(prompt);
  EXPECT_NE(prompt->find("\"artifact\""), std::string::npos);
  EXPECT_NE(prompt->find("24,576 bytes"), std::string::npos);
  EXPECT_EQ(prompt->back(), '\n');
}

}  // namespace
}  // namespace fernwick::wispruntime
