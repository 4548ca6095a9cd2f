// Which addresses the desktop app opens itself.
#include <gtest/gtest.h>

#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/program/trusted/open.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"

namespace fernwick::flows {
namespace {

TEST(ShellLocalhostURL, OnlyHttpLocalhostNamesAtTheCorePort) {
  struct Case {
    std::string url;
    bool app;
  } cases[] = {
      {"http://notes.localhost:1212/a.html", true},
      {"http://Notes.LOCALHOST.:1212/a%20b.html", true},
      {"http://notes.localhost:1213/a.html", false},
      {"http://notes.localhost:01212/a.html", false},
      {"https://notes.localhost:1212/a.html", false},
      {"http://127.0.0.1:1212/a.html", false},
      {"http://localhost:1212/a.html", false},
      {"http://user@notes.localhost:1212/", false},
      {"http://notes.localhost/a.html", false},
      {"not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsShellLocalhostURL(c.url, 1212), c.app) << c.url;
  EXPECT_FALSE(IsShellLocalhostURL("http://notes.localhost:0/", 0));
}

}  // namespace
}  // namespace fernwick::flows
