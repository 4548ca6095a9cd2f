#include "core/apps/window_powers/menu_bar.h"

#include <gtest/gtest.h>

namespace fernwick::windowpowers {
namespace {

TEST(MenuBarRun, OneRunPerWindowWhoseStopIsTheWindowsOwn) {
  appshost::Runs runs;
  pageapps::Record todo;
  todo.id = "0123456789abcdef";
  todo.name = "Todo";
  int quits = 0;
  {
    MenuBarRun bar;
    EXPECT_TRUE(bar.Start(runs, todo, [&] { ++quits; }));
    EXPECT_FALSE(bar.Start(runs, todo, [&] { quits += 100; }));  // a second start keeps the first run
    auto now = runs.Now();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].kind, "menu-bar");
    EXPECT_EQ(now[0].app_id, todo.id);
    EXPECT_EQ(now[0].app_name, "Todo");
    EXPECT_EQ(now[0].id, bar.id());
    now[0].stop();  // stopping from the running-now list
    EXPECT_EQ(quits, 1);

    EXPECT_TRUE(bar.End());
    EXPECT_TRUE(runs.Now().empty());
    EXPECT_FALSE(bar.End());
    EXPECT_TRUE(bar.Start(runs, todo, [] {}));
    EXPECT_EQ(runs.Now().size(), 1u);
  }
  // The window's end takes its run along.
  EXPECT_TRUE(runs.Now().empty());

  MenuBarRun closed;
  EXPECT_FALSE(closed.Close());
  EXPECT_FALSE(closed.Start(runs, todo, [] {}));
  EXPECT_TRUE(runs.Now().empty());
}

}  // namespace
}  // namespace fernwick::windowpowers
