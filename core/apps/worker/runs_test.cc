#include "core/apps/worker/runs.h"

#include <gtest/gtest.h>

namespace fernwick::appworker {
namespace {

TEST(WholeRunes, HoldsBackOnlyATailThatCanStillBecomeACharacter) {
  struct Case {
    std::string data;
    size_t whole;
  };
  std::vector<Case> cases = {
      {"", 0},
      {"abc", 3},
      {"a\xF0\x9F", 1},          // half of U+1F600
      {"a\xF0\x9F\x98", 1},      // three quarters
      {"a\xF0\x9F\x98\x80", 5},  // whole
      {"\xE2\x82", 0},           // two of the three bytes of U+20AC
      {"\xC3", 0},               // the first of two
      {"a\xC0", 2},              // never a lead byte
      {"a\xF0\x80", 3},          // F0 80 can never start a valid character
      {"a\xED\xA0", 3},          // a surrogate's start: not held back
      {"a\x80", 2},              // a lone continuation byte
      {"\xF0\x9F\x98\x80\xF0", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(WholeRunes(c.data), c.whole) << testing::PrintToString(c.data);
}

TEST(EndReason, KeepsTheKnownReasonsOnly) {
  for (std::string r : {"quit", "reload", "revoked", "stopped", "code-change", "apps-off"}) EXPECT_EQ(EndReason(r), r);
  for (std::string r : {"", "timeout", "exited", "Quit", "apps"}) EXPECT_EQ(EndReason(r), "stopped") << r;
}

}  // namespace
}  // namespace fernwick::appworker
