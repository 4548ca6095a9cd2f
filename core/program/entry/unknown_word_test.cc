#include "core/program/entry/unknown_word.h"

#include <gtest/gtest.h>

namespace fernwick::fernwick {
namespace {

TEST(UnknownWord, NamesTheNearestSubCommandOnlyWhenClose) {
  struct Case {
    std::string word, near;  // "" for none
  } cases[] = {
      {"trsut", "trust"},           {"serv", "serve"},
      {"servee", "serve"},          {"untrsut", "untrust"},
      {"stop-servign", "stop-serving"}, {"upate-now", "update-now"},
      {"devloper-mode", "developer-mode"}, {"Wire", "wire"},
      {"help", ""},                 {"version", ""},
      {"x", ""},                    {"notes.html", ""},
      {std::string(100, 'a'), ""},
  };
  for (const Case& c : cases) {
    auto near = NearestSubCommand(c.word);
    EXPECT_EQ(near.value_or(""), c.near) << c.word;
  }
}

TEST(UnknownWord, OneLineThatQuotesTheWord) {
  EXPECT_EQ(UnknownWordLine("trsut"), "fernwick: \"trsut\" is neither a sub-command nor a file; did you mean \"trust\"?\n");
  EXPECT_EQ(UnknownWordLine("help"), "fernwick: \"help\" is neither a sub-command nor a file\n");
  EXPECT_EQ(UnknownWordLine("a\nb"), "fernwick: \"a\\nb\" is neither a sub-command nor a file\n");
}

}  // namespace
}  // namespace fernwick::fernwick
