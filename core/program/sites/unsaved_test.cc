// The registry of the tabs' unsaved reports, the quit question and the rate
// of page-initiated opens.
#include <gtest/gtest.h>

#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/program/app_state/app.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"
#include "core/program/sites/page_open.h"
#include "core/program/sites/unsaved.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::OpenLimit;
using hoststate::Runtime;
using hoststate::UnsavedReports;

namespace {

using namespace std::chrono_literals;
using Clock = UnsavedReports::Clock;

TEST(UnsavedReports, FreshnessSequenceAndForgetting) {
  UnsavedReports r;
  const auto t0 = Clock::now();
  r.Report("/h/a.html", "t1", 2, true, false, false, t0);
  r.Report("/h/a.html", "t1", 1, false, false, false, t0 + 1s);  // older seq of a fresh report: ignored
  r.Report("/h/a.html", "t1", 2, false, false, false, t0 + 1s);  // equal seq: ignored
  EXPECT_EQ(r.UnsavedPaths(t0 + 2s), std::vector<std::string>{"/h/a.html"});
  // Stale after 10 minutes; a stale report is replaced even by a lower seq.
  EXPECT_TRUE(r.UnsavedPaths(t0 + 10min).empty());
  r.Report("/h/a.html", "t1", 5, true, false, false, t0);
  r.Report("/h/a.html", "t1", 1, false, false, false, t0 + 11min);
  EXPECT_TRUE(r.UnsavedPaths(t0 + 11min).empty());
  // Frozen reports stay fresh for a day.
  r.Report("/h/b.html", "t", 1, true, true, false, t0);
  r.Report("/h/c.html", "t", 1, true, false, false, t0);
  EXPECT_EQ(r.UnsavedPaths(t0 + 23h), std::vector<std::string>{"/h/b.html"});
  // One unsaved tab of several makes the document unsaved; paths in byte order.
  r.Report("/h/z.html", "a", 1, false, false, false, t0);
  r.Report("/h/z.html", "b", 1, true, false, true, t0);
  r.Report("/h/B.html", "a", 1, true, false, false, t0);
  EXPECT_EQ(r.UnsavedPaths(t0 + 1s), (std::vector<std::string>{"/h/B.html", "/h/b.html", "/h/z.html"}));
  r.ForgetAppWindows("/h/z.html");
  r.Forget("/h/B.html");
  EXPECT_EQ(r.UnsavedPaths(t0 + 1s), std::vector<std::string>{"/h/b.html"});
  r.Report("/h/sub/d.html", "t", 1, true, false, false, t0);
  r.ForgetUnder("/h/b.html");
  EXPECT_EQ(r.UnsavedPaths(t0 + 1s), std::vector<std::string>{"/h/sub/d.html"});
  r.ForgetUnder("/h");
  EXPECT_TRUE(r.UnsavedPaths(t0 + 1s).empty());
}

TEST(UnsavedReports, KeepsThirtyTwoTabsDroppingTheOldest) {
  UnsavedReports r;
  const auto t0 = Clock::now();
  r.Report("/h/a.html", "first", 1, true, false, false, t0);
  for (int i = 0; i < 32; ++i) r.Report("/h/a.html", "t" + std::to_string(i), 1, false, false, false, t0 + 1s);
  EXPECT_TRUE(r.UnsavedPaths(t0 + 2s).empty());
}

class QuitQuestion : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_.home = "/home/p";
    a_.rt = &rt_;
    rt_.confirm_quit = [this](const std::string& title, const std::string& message, const platform::ConfirmLabels& l)
        -> base::Result<platform::ConfirmChoice> {
      asked_.push_back(title + "|" + message + "|" + l.allow + "|" + l.always + "|" + l.later + "|" + l.deny);
      if (answers_.empty()) return base::Fail("no more answers");
      auto c = answers_.front();
      answers_.erase(answers_.begin());
      if (c == platform::ConfirmChoice::kAllowOnce) a_.unsaved.Forget("/home/p/notes/plan.html");
      return c;
    };
  }
  Runtime rt_;
  App a_;
  std::vector<std::string> asked_;
  std::vector<platform::ConfirmChoice> answers_;
};

TEST_F(QuitQuestion, AsksOnlyWithUnsavedEdits) {
  EXPECT_TRUE(ConfirmQuit(a_));
  EXPECT_TRUE(asked_.empty());
  a_.unsaved.Report("/home/p/notes/plan.html", "t1", 1, true, false, false, Clock::now());
  answers_ = {platform::ConfirmChoice::kDeny};
  EXPECT_FALSE(ConfirmQuit(a_));
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0],
            "You have unsaved edits|Edits in these HTML files aren't saved yet:\n\nnotes/plan.html\n\nSave any open page "
            "in its browser tab (Ctrl+S or Cmd+S), then check again. Quitting anyway loses unsaved edits.|Check and "
            "quit|Discard and quit||Keep open");
  answers_ = {platform::ConfirmChoice::kAllowAlways};
  EXPECT_TRUE(ConfirmQuit(a_));
  // "Check and quit" checks again: here the tab saved meanwhile.
  answers_ = {platform::ConfirmChoice::kAllowOnce};
  EXPECT_TRUE(ConfirmQuit(a_));
  EXPECT_EQ(asked_.size(), 3u);
  a_.unsaved.Report("/home/p/notes/plan.html", "t1", 2, true, false, false, Clock::now());
  answers_ = {platform::ConfirmChoice::kDismissed};
  EXPECT_FALSE(ConfirmQuit(a_));
}

TEST(OpenLimit, CountsPerPageAndOverAll) {
  OpenLimit l;
  const auto t0 = OpenLimit::Clock::now();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(l.Take("/p1", t0)) << i;
  EXPECT_EQ(l.Take("/p1", t0).value_or(""), "Too many requests. Try again in a few seconds.");
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(l.Take("/p2", t0)) << i;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(l.Take("/p3", t0)) << i;
  EXPECT_EQ(l.Take("/p4", t0).value_or(""), "Too many requests. Try again in a few seconds.");  // 15 over all
  // After the window the per-page count of 30 in ten minutes holds.
  OpenLimit m;
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(m.Take("/p", t0 + std::chrono::seconds(11 * (i / 5)))) << i;
  EXPECT_EQ(m.Take("/p", t0 + 70s).value_or(""), "Too many requests. Try again in a few minutes.");
  // Refused opens are not counted, and only accepted ones repeat.
  EXPECT_FALSE(l.Repeated("k", t0));
  l.Accepted("k", t0);
  EXPECT_TRUE(l.Repeated("k", t0 + 1s));
  EXPECT_FALSE(l.Repeated("k", t0 + 2s));
}

}  // namespace
}  // namespace fernwick::flows
