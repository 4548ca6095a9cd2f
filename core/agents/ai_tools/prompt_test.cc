#include "core/agents/ai_tools/prompt.h"

#include <gtest/gtest.h>

#include "core/agents/ai_tools/answer_shape.h"
#include "lib/json/reader.h"

namespace fernwick::aitools {
namespace {

TEST(Wrap, ShapesWithAndWithoutSources) {
  const std::string bare = Wrap(R"({"type":"string"})", false);
  EXPECT_EQ(bare, R"({"type":"object","additionalProperties":false,"required":["data"],)"
                  R"("properties":{"data":{"type":"string"}}})");
  const std::string with = Wrap(R"({"type":"string"})", true);
  auto v = json::Read(with);
  ASSERT_TRUE(v.has_value()) << with;
  EXPECT_EQ((*v)["required"][1].StringOr(""), "sources");
  const json::Value& sources = (*v)["properties"]["sources"];
  EXPECT_EQ(sources["maxItems"].IntOr(0), 16);
  EXPECT_EQ(sources["items"]["required"].size(), 8u);
  EXPECT_EQ(sources["items"]["properties"]["kind"]["enum"][1].StringOr(""), "file");
  EXPECT_FALSE(sources["items"]["additionalProperties"].BoolOr(true));
  // The app's schema goes in byte for byte, even when it is no JSON.
  EXPECT_NE(Wrap("{ nope", false).find(R"("data":{ nope})"), std::string::npos);
}

TEST(Prompt, Sections) {
  Request r{"\n  Explain it.  \n", {}, R"({"type":"string"})", false};
  const std::string read = Prompt("read", "my \"app\"", "Git: context.", r);
  EXPECT_NE(read.find("- You cannot run commands, and you cannot change any file.\n\n## Request\n\nExplain it.\n\n"
                      "## The folder\n\nThe current folder is named \"my \\\"app\\\"\".\n\nGit: context.\n\n"
                      "## How to answer\n\n"),
            std::string::npos)
      << read;
  EXPECT_EQ(read.find("## Instructions"), std::string::npos);
  EXPECT_EQ(read.find("\"sources\""), std::string::npos);
  EXPECT_TRUE(read.ends_with("under \"data\".\n\n```json\n" + Wrap(r.schema, false) + "\n```\n")) << read;

  r.sources = true;
  r.instructions = {{"Style", "  Be short. \n"}, {"Scope", "Only src."}};
  const std::string change = Prompt("change", "app", "", r);
  EXPECT_NE(change.find("- You may create and edit files inside the current folder when the request asks for it. "
                        "Never write anywhere else, and never touch the .git folder.\n\n## Request"),
            std::string::npos);
  EXPECT_NE(change.find("\n\n## Instructions\n\n### Style\n\nBe short.\n\n### Scope\n\nOnly src.\n\n\n## The folder"),
            std::string::npos)
      << change;
  EXPECT_NE(change.find("is named \"app\".\n\n\n## How to answer"), std::string::npos);
  EXPECT_NE(change.find(R"({"id":"diff","kind":"git",)"), std::string::npos);
  EXPECT_NE(change.find(R"({"id":"s1","kind":"file",)"), std::string::npos);
  EXPECT_TRUE(change.ends_with("\n\n```json\n" + Wrap(r.schema, true) + "\n```\n"));
}

}  // namespace
}  // namespace fernwick::aitools
