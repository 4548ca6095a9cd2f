#include "core/program/new_app/new_app.h"

#include <gtest/gtest.h>

#include "core/program/script_fixes/plan.h"

namespace fernwick::newapp {
namespace {

TEST(NewAppText, SentencesAreCountedAndCutByCharacters) {
  struct Case {
    std::string sentence;
    size_t characters;
    std::string notice;
  } cases[] = {
      {"a water log", 11, "a water log"},
      {std::string(40, 'a'), 40, std::string(40, 'a')},
      {std::string(41, 'a'), 41, std::string(39, 'a') + "…"},
      {"ü" + std::string(40, 'b'), 41, "ü" + std::string(38, 'b') + "…"},
      {"日記日記日記日記日記日記日記日記日記日記日記日記日記日記日記日記日記日記日記日記日", 41,
       "日記日記日記日記日記日記日記日記日記日記日記日記日記日記日記日記日記日記日記日…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Characters(c.sentence), c.characters) << c.sentence;
    EXPECT_EQ(NoticeName(c.sentence), c.notice) << c.sentence;
  }
  EXPECT_EQ(Characters(std::string(500, 'x')), kMaxSentence);
  std::string wide;
  for (int i = 0; i < 500; ++i) wide += "é";
  EXPECT_EQ(Characters(wide), 500u);
}


TEST(PinNewAppScripts, PinsWhatItCanAndKeepsTheFileOtherwise) {
  const std::string page =
      "<!doctype html><html><head><title>T</title>\n"
      "<script src=\"https://cdn.test/x@1.2.3/x.js\"></script>\n"
      "<script src=\"http://cdn.test/old.js\"></script>\n"
      "</head><body></body></html>\n";
  std::vector<std::string> origins;
  auto allowing = [&](const base::Context&, std::string_view, const std::string& origin) -> base::Result<scriptfix::Fetched> {
    origins.push_back(origin);
    return scriptfix::Fetched{.bytes = "x();", .cross_origin = true};
  };
  const std::string pinned = PinNewAppScripts(base::Background(), page, allowing);
  EXPECT_NE(pinned.find("<script src=\"https://cdn.test/x@1.2.3/x.js\" integrity=\"" + scriptfix::SriOf("x();") +
                        "\" crossorigin=\"anonymous\"></script>"),
            std::string::npos)
      << pinned;
  EXPECT_NE(pinned.find("<script src=\"http://cdn.test/old.js\"></script>"), std::string::npos) << pinned;
  EXPECT_EQ(origins, std::vector<std::string>{"null"});
  // Unreachable, or a script that cannot be fixed: the file as the agent wrote it.
  auto failing = [](const base::Context&, std::string_view, const std::string&) -> base::Result<scriptfix::Fetched> {
    return base::Fail("connection refused");
  };
  EXPECT_EQ(PinNewAppScripts(base::Background(), page, failing), page);
  const std::string deferred = "<script src=\"https://cdn.test/x.js\" defer></script>";
  auto copying = [](const base::Context&, std::string_view, const std::string&) -> base::Result<scriptfix::Fetched> {
    return scriptfix::Fetched{.bytes = "x();"};
  };
  EXPECT_EQ(PinNewAppScripts(base::Background(), deferred, copying), deferred);
  // No outside script: nothing is fetched.
  EXPECT_EQ(PinNewAppScripts(base::Background(), "<p>plain</p>", failing), "<p>plain</p>");
}

}  // namespace
}  // namespace fernwick::newapp
