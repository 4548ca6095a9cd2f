#include "core/apps/host/host.h"

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::appshost {
namespace {

std::shared_ptr<NewAppRun> MakeRun(std::string sentence) {
  auto r = std::make_shared<NewAppRun>();
  r->sentence = std::move(sentence);
  r->ctx = base::WithCancel(base::Background());
  return r;
}

TEST(AppsHost, OneNewAppRunAtATime) {
  Host h;
  EXPECT_FALSE(h.NewApp());
  EXPECT_FALSE(h.StopNewApp());
  auto first = MakeRun("a clock");
  ASSERT_TRUE(h.BeginNewApp(first));
  EXPECT_FALSE(h.BeginNewApp(MakeRun("a timer")));
  ASSERT_TRUE(h.NewApp());
  EXPECT_EQ(h.NewApp()->sentence, "a clock");

  // Stopping marks the run and hands back its context; the run then ends.
  auto ctx = h.StopNewApp();
  ASSERT_TRUE(ctx);
  ctx->Cancel();
  EXPECT_TRUE(first->ctx.Done());
  EXPECT_TRUE(h.FinishNewApp(first));
  EXPECT_FALSE(h.NewApp());

  // A run that ends by itself was not stopped; a finished run no longer
  // clears a newer one.
  auto second = MakeRun("a timer");
  ASSERT_TRUE(h.BeginNewApp(second));
  EXPECT_FALSE(h.FinishNewApp(second));
  auto third = MakeRun("a list");
  ASSERT_TRUE(h.BeginNewApp(third));
  EXPECT_FALSE(h.FinishNewApp(second));
  EXPECT_EQ(h.NewApp()->sentence, "a list");
}

TEST(AppsHost, TheNoticeIsClearedOnlyByItsOwnText) {
  Host h;
  h.SetNotice("new-app-no-engine");
  h.ClearNotice("other");
  EXPECT_EQ(h.Notice(), "new-app-no-engine");
  h.ClearNotice("new-app-no-engine");
  EXPECT_EQ(h.Notice(), "");
}


TEST(AppsHost, AnInstallOutcomeGoesFromAskingToDoneAndStartsOverWithTheNextInstall) {
  Host h;
  EXPECT_FALSE(h.Outcome("/h/todo.html"));
  h.StartInstall("/h/todo.html");
  EXPECT_FALSE(h.Outcome("/h/todo.html")->done);
  h.FinishInstall("/h/todo.html", base::Error("Not installed."));
  ASSERT_TRUE(h.Outcome("/h/todo.html")->done);
  EXPECT_EQ(h.Outcome("/h/todo.html")->error->message(), "Not installed.");
  h.StartInstall("/h/todo.html");
  EXPECT_FALSE(h.Outcome("/h/todo.html")->done);
  // The table is bounded: a finished install makes room before one asking.
  h.StartInstall("/h/done.html");
  h.FinishInstall("/h/done.html", std::nullopt);
  for (size_t i = 2; i < Host::kMaxOutcomes; ++i) h.StartInstall("/h/" + std::to_string(i) + ".html");
  h.StartInstall("/h/one-more.html");
  EXPECT_FALSE(h.Outcome("/h/done.html"));
  EXPECT_TRUE(h.Outcome("/h/todo.html"));
  EXPECT_TRUE(h.Outcome("/h/one-more.html"));
}

TEST(AppsHost, RunsAreListedOldestFirstInTheOrderTheyCame) {
  Host h;
  const auto at = std::chrono::system_clock::now();
  std::vector<std::string> ids;
  for (const char* kind : {"service", "ai", "menu-bar"}) ids.push_back(h.runs().Add(appshost::Run{.kind = kind, .started = at}));
  ids.push_back(h.runs().Add(appshost::Run{.kind = "command", .started = at - std::chrono::seconds(1)}));
  std::vector<std::string> kinds;
  for (const appshost::Run& r : h.runs().Now()) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"command", "service", "ai", "menu-bar"}));
  EXPECT_EQ(ids[0].size(), 16u);
  h.runs().End(ids[1]);
  EXPECT_FALSE(h.runs().Find(ids[1]));
  EXPECT_EQ(h.runs().Now().size(), 3u);
}

TEST(AppsHost, AppsComeFromTheOpenedStore) {
  base::ScopedTempDir dir;
  auto stores = pageapps::Open(dir.path());
  ASSERT_TRUE(stores) << stores.error().message();
  pageapps::Record r;
  r.id = "0123456789abcdef";
  r.name = "Clock";
  r.owner = "yours";
  ASSERT_TRUE(stores->apps->Put(r));
  Host h(*stores);
  ASSERT_TRUE(h.Get(r.id));
  EXPECT_EQ(h.Get(r.id)->name, "Clock");
  EXPECT_FALSE(h.Get("ffffffffffffffff"));
  EXPECT_EQ(h.List().size(), 1u);
  // A store put later is seen: the host reads the store, not a copy.
  r.id = "1111111111111111";
  ASSERT_TRUE(stores->apps->Put(r));
  EXPECT_EQ(h.List().size(), 2u);

  // Without stores (their opening failed) no app is found.
  Host none;
  EXPECT_FALSE(none.Get("0123456789abcdef"));
  EXPECT_TRUE(none.List().empty());
}

TEST(AppsHost, PagesKeptApartAreKeptOnceEachAndOnlyTheLatestOfAFolder) {
  Host h;
  h.KeepApart("f1", "a.html");
  h.KeepApart("f1", "a.html");
  h.KeepApart("", "b.html");
  h.KeepApart("f2", "");
  EXPECT_EQ(h.KeptApart("f1"), std::vector<std::string>{"a.html"});
  EXPECT_TRUE(h.KeptApart("f2").empty());
  for (size_t i = 0; i < Host::kMaxKeptApart; ++i) h.KeepApart("f1", "p" + std::to_string(i) + ".html");
  std::vector<std::string> kept = h.KeptApart("f1");
  ASSERT_EQ(kept.size(), Host::kMaxKeptApart);
  EXPECT_EQ(kept.front(), "p0.html");  // the oldest made room
  EXPECT_EQ(kept.back(), "p" + std::to_string(Host::kMaxKeptApart - 1) + ".html");
}

}  // namespace
}  // namespace fernwick::appshost
