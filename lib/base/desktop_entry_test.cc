#include "lib/base/desktop_entry.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(DesktopEntry, ExecArgumentsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string arg, want;
  } cases[] = {
      {"/usr/bin/fernwick", "/usr/bin/fernwick"},
      {"", "\"\""},
      {"/opt/100%fern", "/opt/100%%fern"},
      {"/My Apps/fern", "\"/My Apps/fern\""},
      {"/a\"b$c`d\\e", "\"/a\\\"b\\$c\\`d\\\\e\""},
      {"it's", "\"it's\""},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopExecArg(c.arg), c.want) << c.arg;
  EXPECT_EQ(DesktopExecArg("/usr/bin/fernwick", true), "\"/usr/bin/fernwick\"");
}

TEST(DesktopEntry, ValuesStayOnTheirLine) {
  EXPECT_EQ(DesktopValue("a\\b\nc\td\re"), "a\\\\b\\nc\\td\\re");
  // The quoting's own backslashes are escaped once more as a string value.
  EXPECT_EQ(DesktopExecValue({"/a b/$x", "--app", "id 1"}), "\"/a b/\\\\$x\" --app \"id 1\"");
  EXPECT_EQ(DesktopExecValue({"/bin/x\ny"}), "\"/bin/x\\ny\"");
}

}  // namespace
}  // namespace base
