// The screen catalogue's page questions on the sample host: the texts each
// shows, in order, with its buttons before and after the arming.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/screens/catalog_testing.h"

namespace fernwick::app::screens {
namespace {

using namespace catalog_testing;

std::vector<std::string> dumped(const std::string& screen, const char* at) {
  auto run = catalog({"--screen", screen, "--at", at, "--dump"});
  EXPECT_TRUE(run.has_value()) << run.error().message();
  if (!run) return {};
  EXPECT_TRUE(run->status.ok()) << run->err;
  EXPECT_EQ(run->out.find("undefined"), std::string::npos) << run->out;
  return lines(run->out);
}

TEST(PageQuestionsCatalog, EachQuestionShowsItsTitleCleanedNamesAndOnlyItsAnswers) {
  const std::vector<std::string> noFile = dumped("request.noFile", "0.7");
  ASSERT_FALSE(noFile.empty());
  EXPECT_EQ(noFile[1], "Let todo.fernwick run a program?");
  EXPECT_EQ(std::vector<std::string>(noFile.end() - 3, noFile.end()),
            (std::vector<std::string>{"The HTML file calls it \u201ctodo-search\u201d.", "[Don't allow]",
                                      "[Choose a file\u2026]"}));
  const std::vector<std::string> builtin = dumped("request.builtinProgram", "0");
  EXPECT_EQ(builtin, (std::vector<std::string>{
                         "Fernwick", "Let todo.fernwick use File search?",
                         "File search will work only for this HTML file and only inside Notes. After allowing, go "
                         "back to the page and try again.",
                         "[Don't allow]", "[Allow for this HTML file] (disabled)"}));
  const std::vector<std::string> ai = dumped("request.aiTools", "0");
  ASSERT_GE(ai.size(), 3u);
  EXPECT_EQ(ai[1], "Which folder may your AI agent read for field-notes.fernwick?");
  EXPECT_EQ(std::vector<std::string>(ai.end() - 4, ai.end()),
            (std::vector<std::string>{"Reviews", "~/Documents/Reviews", "[Don't allow]",
                                      "[Choose a folder\u2026] (disabled)"}));

}

}  // namespace
}  // namespace fernwick::app::screens
