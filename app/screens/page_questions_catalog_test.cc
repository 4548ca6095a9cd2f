// The screen catalogue's page questions on the sample host: the texts each
// shows, in order, with its buttons before and after the arming, and under
// a real X server the found program with "More options" open, the unknown
// file and the claim with what changed shown, light and dark, written
// beside the program for people to look at.
#include <QImage>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/screens/catalog_testing.h"
#include "app/tessel/palette.h"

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
  const std::string runs =
      "A program runs as you. It can read, change or delete any file you can, and use the internet. Allow only a "
      "program you trust.";
  const std::vector<std::string> found = {"Fernwick",
                                          "Let todo.fernwick run a program?",
                                          "search.sh",
                                          "~/Documents/todo/tools/search.sh",
                                          "Found in a folder where you keep programs.",
                                          runs,
                                          "More options"};
  std::vector<std::string> want = found;
  want.insert(want.end(), {"[Don't allow]", "[Allow search.sh] (disabled)"});
  EXPECT_EQ(dumped("request.found", "0"), want);
  want = found;
  want.insert(want.end(), {"Only todo.fernwick", "All HTML files in my trusted folders", "[Choose another file\u2026]",
                           "[Don't allow]", "[Allow search.sh]"});
  EXPECT_EQ(dumped("request.found.more", "0.7"), want);

  const std::vector<std::string> unknown = {"Fernwick",
                                            "Allow invoice.html?",
                                            "If you allow it, this page can:",
                                            "Read and change every file in ~/Downloads",
                                            "Send what it reads to any website",
                                            "This file was downloaded from the internet.",
                                            "Fernwick remembers your choice until this file's code changes."};
  for (auto [at, disabled] : {std::pair{"0", " (disabled)"}, std::pair{"0.69", " (disabled)"}, std::pair{"0.7", ""}}) {
    want = unknown;
    want.insert(want.end(), {std::string("[Allow for this HTML file]") + disabled,
                             std::string("[This File Is Mine]") + disabled, "[Don't allow]"});
    EXPECT_EQ(dumped("request.unknownDocument", at), want) << at;
  }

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

  const std::vector<std::string> claim = {
      "Fernwick", "Treat invoice.html as an HTML file you made?",
      "Fernwick stops warning about this HTML file, and AI editing works without that warning. An HTML file app "
      "installed from it asks fewer questions, such as showing notifications without asking and offering the "
      "checkbox to skip prompts after code changes. Only this file counts as yours, not other copies of it.",
      "[Show what changed]"};
  const std::vector<std::string> tail = {
      "Type R HRINYKUJCK to confirm",
      "Do not choose this if you did not write this HTML file and do not trust where it came from. You can undo it "
      "later by running fernwick untrust on the file in Terminal.",
      "[Not Now]", "[This File Is Mine] (disabled)"};
  want = claim;
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(dumped("request.claimDocument", "0.7"), want);
  want = claim;
  want.insert(want.end(), {"- const note = \"old\";", "+ const note = \"new\";"});
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(dumped("request.claimDocument.diff", "0.7"), want);
}

TEST(PageQuestionsCatalog, ScreenshotsOfTheFoundProgramTheUnknownFileAndTheClaim) {
  base::XvfbDisplay display("1280x1024x24");
  ASSERT_FALSE(display.name().empty()) << display.why();
  for (auto [screen, stem] : {std::pair{"request.found.more", "request-found"},
                              std::pair{"request.unknownDocument", "request-unknownDocument"},
                              std::pair{"request.claimDocument.diff", "request-claimDocument"}}) {
    for (bool dark : {false, true}) {
      std::string out;
      const QImage image = shotAs(display, screen, stem, dark, &out);
      ASSERT_FALSE(image.isNull()) << out;
      EXPECT_EQ(image.width(), 460) << out;
      const QColor want = tessel::paletteColor(dark, "win");
      for (int y : {3, image.height() - 3}) {
        const QColor c = image.pixelColor(3, y);
        EXPECT_EQ(QColor(c.red(), c.green(), c.blue()), QColor(want.red(), want.green(), want.blue())) << out;
      }
    }
  }
}

}  // namespace
}  // namespace fernwick::app::screens
