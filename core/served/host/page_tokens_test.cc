#include <gtest/gtest.h>

#include "core/served/host/host.h"
#include "lib/base/file_util.h"

namespace fernwick::servedhost {
namespace {

TEST(HostPageTokens, KeptTokensComeBackAndMoveBetweenFolders) {
  base::ScopedTempDir tmp;
  for (const char* f : {"one/a.html", "one/b.html", "two/c.html", "bare/a.html"}) {
    ASSERT_TRUE(base::MkdirAll(tmp.Sub(std::string(f).substr(0, std::string(f).find('/')))));
    ASSERT_TRUE(base::WriteFile(tmp.Sub(f), "x"));
  }
  std::vector<bool> signals;
  Options o;
  o.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
  o.PageTokensChanged = [&signals](bool urgent) { signals.push_back(urgent); };
  auto h = Host::NewHost(std::move(o));
  ASSERT_TRUE(h);
  Host& host = **h;
  ASSERT_TRUE(host.AddRoot(RootSpec{"r1", tmp.Sub("one"), "one.fernwick.localhost:1212"}));
  ASSERT_TRUE(host.AddRoot(RootSpec{"r2", tmp.Sub("two"), "two.fernwick.localhost:1212"}));
  ASSERT_TRUE(host.AddRoot(RootSpec{"r3", tmp.Sub("bare"), ""}));

  const std::string t(64, 'a');
  const pagetokens::PageToken kept{"a.html", t, {}, 20000};
  EXPECT_EQ(host.RestorePageTokens("r3", {kept}), 0) << "no public host";
  EXPECT_EQ(host.RestorePageTokens("nobody", {kept}), 0);
  EXPECT_EQ(host.RestorePageTokens("r1", {kept, {"missing.html", std::string(64, 'b'), {}, 1}}), 1);
  EXPECT_EQ(signals, std::vector<bool>{false});
  EXPECT_EQ(host.PageTokens("r1"), std::vector<pagetokens::PageToken>{kept});
  EXPECT_EQ(host.PageToken("r1", "a.html"), t);
  EXPECT_EQ(host.PageToken("r2", "a.html"), "");

  std::vector<bool> heard;
  host.SetPageTokensListener([&heard](bool urgent) { heard.push_back(urgent); });
  host.MovePageToken("r1", "a.html", "b.html");
  EXPECT_EQ(heard, std::vector<bool>{false}) << "fronts mounted before the listener tell it too";
  EXPECT_EQ(host.PageToken("r1", "b.html"), t);

  signals.clear();
  EXPECT_FALSE(host.TransferPageToken("r1", "nothing.html", "r2", "c.html"));
  EXPECT_TRUE(host.TransferPageToken("r1", "b.html", "r2", "c.html"));
  EXPECT_EQ(signals, std::vector<bool>{true}) << "the take is a removal";
  EXPECT_TRUE(host.PageTokens("r1").empty());
  const auto moved = host.PageTokens("r2");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].Rel, "c.html");
  EXPECT_EQ(moved[0].Prev, std::vector<std::string>{"b.html"});
  EXPECT_EQ(host.TakePageToken("r2", "C.html"), t);
  EXPECT_TRUE(host.PageTokens("r2").empty());

  heard.clear();
  EXPECT_TRUE(host.RemoveRoot("r1"));
  EXPECT_EQ(heard, std::vector<bool>{true}) << "an unmounted folder's tokens leave the kept copy at once";
  EXPECT_FALSE(host.RemoveRoot("r1"));
  EXPECT_EQ(heard.size(), 1u);
}

}  // namespace
}  // namespace fernwick::servedhost
