// The history model over a loopback client and a fake shell interface: the
// pages as the core sends them, from the first request to the last page.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/appmodel/folder_history_model.h"
#include "app/coding/date.h"
#include "app/hostclient/fake_shell_testing.h"
#include "app/hostclient/loopback_client.h"
#include "lib/base/clock.h"

namespace fernwick::app::appmodel {
namespace {

using namespace std::chrono_literals;
using hostclient::testing::FakeShell;
using hostclient::testing::SeenRequest;

TEST(FolderHistoryOverTheClient, PagesWithACursorARepeatedIdAndAnUnknownKind) {
  ::setenv("TZ", "UTC", 1);
  const std::string now = coding::WriteDate(std::chrono::system_clock::now());
  auto entry = [](const std::string& id, const std::string& at, const std::string& kind) {
    return R"({"id":")" + id + R"(","at":")" + at + R"(","kind":")" + kind + R"(","path":"~/)" + id + R"(.html"})";
  };
  FakeShell shell;
  shell.SetRoute([&](http::ResponseWriter& w, http::Request&, const SeenRequest& s) {
    if (s.target == "/shell/v1/folders/f1/history")
      return FakeShell::Reply(w, 200,
                              R"({"entries":[)" + entry("1", now, "uploaded") + "," + entry("2", now, "renamed") + "," +
                                  entry("x", now, "archived") + "," + entry("3", "2026-03-02T09:15:00Z", "removed") +
                                  R"(],"next":"3"})");
    if (s.target == "/shell/v1/folders/f1/history?before=3")
      return FakeShell::Reply(w, 200,
                              R"({"entries":[)" + entry("3", "2026-03-02T09:15:00Z", "removed") + "," +
                                  entry("4", now, "downloaded") + R"(],"next":null})");
    FakeShell::Reply(w, 404, "{}");
  });
  base::FakeClock clock;
  loop::Loop loop(clock);
  auto client = hostclient::LoopbackHostClient::Make(loop, shell.port(), std::string(64, 'a'),
                                                     hostclient::NetworkConfiguration::makeEphemeral());
  auto model = FolderHistoryModel::Make("f1", client);
  model->loadFirst();
  ASSERT_TRUE(loop.RunUntil([&] { return model->loaded() && !model->loading(); }, 20s));
  EXPECT_TRUE(model->hasMore());
  model->loadMore();
  ASSERT_TRUE(loop.RunUntil([&] { return !model->loading(); }, 20s));
  EXPECT_FALSE(model->hasMore());

  std::vector<std::string> titles;
  for (const auto& e : model->entries()) titles.push_back(e.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Uploaded ~/1.html", "Renamed ~/2.html", "Removed ~/3.html",
                                              "Downloaded ~/4.html"}));
  auto days = FolderHistoryModel::days(model->entries());
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].first, "Today");
  EXPECT_EQ(days[0].second.size(), 2u);
  EXPECT_EQ(days[1].first, "Mar 2, 2026");
  EXPECT_EQ(days[2].first, "Today");
  EXPECT_EQ(shell.Count("/shell/v1/folders/"), 2u);
}

}  // namespace
}  // namespace fernwick::app::appmodel
