#include "core/agents/git_read/config_includes.h"

#include <gtest/gtest.h>

namespace fernwick::gitread {
namespace {

TEST(HasIncludes, FindsEveryIncludeSectionHeader) {
  struct Case {
    const char* config;
    bool includes;
  } cases[] = {
      {"[core]\n\tbare = false\n[include]\n\tpath = /x\n", true},
      {"[InClude]\npath = /x\n", true},
      {"  \t[ include ]\npath = /x\n", true},
      {"[includeIf \"gitdir:/w/\"]\n\tpath = /x\n", true},
      {"[includeif.gitdir:/w/]\npath = /x\n", true},
      {"[include.sub]\npath = /x\n", true},
      {"\xEF\xBB\xBF[include]\npath = /x", true},
      {"[core] [include]\npath = /x\n", true},
      {"[core]\r\n[include]\r\n\tpath = /x\r\n", true},
      {"[core]\n\tinclude = /x\n", false},
      {"# [include]\n; [includeIf \"x\"]\n", false},
      {"[includes]\n[included]\n", false},
      {"[remote \"include\"]\n\turl = /x\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasIncludes(c.config), c.includes) << c.config;
}

}  // namespace
}  // namespace fernwick::gitread
