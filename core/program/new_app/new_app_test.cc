#include "core/program/new_app/new_app.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace fernwick::newapp
