#include "core/apps/app_ai/prompt.h"

#include <gtest/gtest.h>

namespace fernwick::appai {
namespace {

TEST(AskPrompt, ThePreambleSaysWhetherFilesFollow) {
  EXPECT_EQ(SystemText("Notes \"2\"", false, "Be short."),
            "You are answering a question from the installed app \"Notes \\\"2\\\"\". Your answer goes to the app, "
            "which shows or uses it. You have no tools and cannot read files.\n\nBe short.");
  EXPECT_EQ(SystemText("Notes", true, ""),
            "You are answering a question from the installed app \"Notes\". Your answer goes to the app, which shows "
            "or uses it. You have no tools. The files the app attached follow its question; read only those.\n\n");
}

TEST(AskPrompt, AttachedFilesFollowThePrompt) {
  EXPECT_EQ(WithFiles("Sum it.", {}), "Sum it.");
  EXPECT_EQ(WithFiles("Sum it.", {{"a \"b\".csv", "1,2\n"}, {"c.txt", "x"}}),
            "Sum it.\n\nThe app attached these files for you to read:\n"
            "\n<file name=\"a \\\"b\\\".csv\">\n1,2\n\n</file>\n"
            "\n<file name=\"c.txt\">\nx\n</file>\n");
}

TEST(AskPrompt, AJSONAnswerIsOneValueWithWhiteSpaceAround) {
  EXPECT_EQ(JSONAnswer("  {\"a\": [1, 2]}\n"), "{\"a\": [1, 2]}");
  EXPECT_EQ(JSONAnswer("42"), "42");
  EXPECT_EQ(JSONAnswer("\"text\""), "\"text\"");
  for (std::string_view bad : {"", "  ", "mock answer: hello", "{\"a\":1} trailing", "```json\n{}\n```", "{} {}"}) {
    EXPECT_FALSE(JSONAnswer(bad)) << bad;
  }
}

}  // namespace
}  // namespace fernwick::appai
