#include "app/unicode/upper_first.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace fernwick::app::unicode {
namespace {

TEST(UpperFirst, OnlyTheFirstCharacterChanges) {
  const std::pair<std::string, std::string> cases[] = {
      {"picked folders and files", "Picked folders and files"},
      {"Ask AI", "Ask AI"},
      {"\u201cmail\u201d", "\u201cmail\u201d"},  // a quotation mark has no case
      {"\u00dfig", "SSig"},                       // full mapping lengthens it
      {"e\u0301clair", "E\u0301clair"},           // the combining mark stays with its letter
      {"\u00e9t\u00e9", "\u00c9t\u00e9"},
      {"", ""},
      {"x", "X"},
      {"1 read", "1 read"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(UpperFirst(in), want) << in;
}

}  // namespace
}  // namespace fernwick::app::unicode
