#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "core/system/config/config.h"
#include "core/system/config/config_testing.h"

namespace fernwick::config {
namespace {

using testing::TempConfig;

TEST(SiteSlugs, NumberedAllocationSkipsWhatIsInUse) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  EXPECT_EQ(c.AllocateSiteSlug("/a"), "fernwick1");
  EXPECT_EQ(c.Snapshot().NextSiteNumber, 3);
  EXPECT_EQ(c.AllocateSiteSlug("/b"), "fernwick2");
  EXPECT_EQ(c.Snapshot().NextSiteNumber, 4);

  // Retired, remembered and callback-taken slugs are skipped and not tried again.
  c.RetireSlug("fernwick3");
  c.RememberSiteSlug("/x", "fernwick4");
  std::vector<std::string> asked;
  c.SetSlugTaken([&](const std::string& s) {
    asked.push_back(s);
    return s == "fernwick5";
  });
  EXPECT_EQ(c.AllocateSiteSlug("/c"), "fernwick6");
  EXPECT_EQ(asked, (std::vector<std::string>{"fernwick5", "fernwick6"}));  // asked only after both lists said no
  EXPECT_EQ(c.Snapshot().NextSiteNumber, 8);
  EXPECT_TRUE(c.SlugInUse("fernwick5"));
  EXPECT_TRUE(c.SlugInUse("fernwick3"));
  EXPECT_FALSE(c.SlugInUse("fernwick99"));

  // A re-allocation replaces the key's slug without retiring the old one.
  EXPECT_EQ(c.AllocateSiteSlug("/a"), "fernwick7");
  EXPECT_FALSE(c.SlugInUse("fernwick1"));
}

TEST(SiteSlugs, ConcurrentAllocationsNeverShareASlug) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&c, i] {
      for (int j = 0; j < 50; j++) {
        c.AllocateSiteSlug(fmt::format("/t{}/{}", i, j));
        c.AllocateWordSlug({}, {});
        (void)c.SiteSlugList();
      }
    });
  }
  for (auto& th : threads) th.join();
  auto slugs = c.SiteSlugList();
  ASSERT_EQ(slugs.size(), 400u);
  std::set<std::string> distinct;
  for (const auto& [k, v] : slugs) distinct.insert(v);
  EXPECT_EQ(distinct.size(), 400u);
  EXPECT_EQ(c.Snapshot().NextSiteNumber, 402);
}

TEST(SiteSlugs, RetiredFirstNumberIsSkippedFromAnAbsentCounter) {
  TempConfig t;
  t.Write(R"({"retiredSlugs": ["fernwick1"]})");
  Loaded l = t.Load();
  EXPECT_EQ(l.config->AllocateSiteSlug("/k"), "fernwick2");
}

TEST(SiteSlugs, ForgetRetiresRestoreTakesBackDropRetiresNothing) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  c.RememberSiteSlug("/k", "fernwick5");
  EXPECT_EQ(c.ForgetSiteSlug("/k"), "fernwick5");
  EXPECT_EQ(c.ForgetSiteSlug("/k"), "");
  EXPECT_EQ(c.Snapshot().RetiredSlugs, std::vector<std::string>{"fernwick5"});
  c.RetireSlug("fernwick5");
  c.RestoreSiteSlug("/k", "fernwick5");
  EXPECT_EQ(c.SiteSlug("/k"), "fernwick5");
  EXPECT_TRUE(c.Snapshot().RetiredSlugs.empty());
  EXPECT_EQ(c.SiteKeyForSlug("fernwick5"), std::optional<std::string>("/k"));
  c.DropSiteSlug("/k");
  EXPECT_EQ(c.SiteSlug("/k"), "");
  EXPECT_TRUE(c.Snapshot().RetiredSlugs.empty());
  EXPECT_FALSE(c.SiteKeyForSlug("fernwick5"));
}

TEST(SiteSlugs, RetireSlugStoresTrimmedLowerCaseOnce) {
  TempConfig t;
  Loaded l = t.Load();
  for (int i = 0; i < 3; i++) l.config->RetireSlug("  Fernwick-Oak \t");
  l.config->RetireSlug("   ");
  EXPECT_EQ(l.config->Snapshot().RetiredSlugs, std::vector<std::string>{"fernwick-oak"});
}

TEST(SitePorts, RememberForgetAndList) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  EXPECT_EQ(c.SitePort("/a"), 0);
  EXPECT_TRUE(c.SitePortList().empty());
  c.RememberSitePort("/a", 24190);
  c.RememberSitePort("/a", 24390);
  EXPECT_EQ(c.SitePort("/a"), 24390);
  EXPECT_EQ(c.ForgetSitePort("/a"), 24390);
  EXPECT_EQ(c.ForgetSitePort("/a"), 0);
}

TEST(SlugPasses, NamedSlugsAreRetiredAndDuplicatesResolved) {
  TempConfig t;
  std::string trusted = t.MakeDir("trusted");
  t.Write(fmt::format(R"({{
    "siteSlugs": {{
      "/named": "myblog",
      "/upper": "fernwick-Oak",
      "/oneletter": "fernwick-a-oak",
      "/four": "fernwick-ab-cd-ef-gh",
      "/three": "fernwick-cedar-bay-elm",
      "/two-digit": "fernwick12",
      "/zero": "fernwick05",
      "/b-dup": "fernwick7",
      "{0}": "fernwick7",
      "/y-dup": "fernwick8",
      "/x-dup": "fernwick8"
    }},
    "workspaceFolders": [{{"id": "00000000000000a1", "path": "{0}"}}]}})",
                      trusted));
  Loaded l = t.Load();
  auto slugs = l.config->SiteSlugList();
  std::map<std::string, std::string> want = {
      {"/three", "fernwick-cedar-bay-elm"}, {"/two-digit", "fernwick12"}, {trusted, "fernwick7"},
      {"/x-dup", "fernwick8"}};
  EXPECT_EQ(slugs, want);
  auto retired = l.config->Snapshot().RetiredSlugs;
  std::set<std::string> got(retired.begin(), retired.end());
  EXPECT_EQ(got, (std::set<std::string>{"myblog", "fernwick-Oak", "fernwick-a-oak", "fernwick-ab-cd-ef-gh",
                                        "fernwick05"}));
  EXPECT_EQ(retired.size(), got.size());
  EXPECT_FALSE(l.result.MovedFirstSite);
  EXPECT_FALSE(l.result.MarkedFirstSiteOrigin);
}

TEST(SlugPasses, BareSlugIsMovedOnceWithACleanMark) {
  TempConfig t;
  t.Write(R"({"startOnLogin": true, "siteSlugs": {"/first": "fernwick", "/second": "fernwick1"}})");
  Loaded l = t.Load();
  EXPECT_TRUE(l.result.MovedFirstSite);
  EXPECT_TRUE(l.result.MarkedFirstSiteOrigin);
  Config& c = *l.config;
  EXPECT_EQ(c.SiteSlug("/first"), "fernwick2");
  EXPECT_EQ(c.MovedFirstSiteKey(), "/first");
  std::string mark = c.CleanMark();
  EXPECT_EQ(mark.size(), 64u);
  EXPECT_EQ(mark.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(c.Snapshot().RetiredSlugs.empty());  // the bare slug is not retired
  ASSERT_TRUE(c.Save());
  std::string saved = t.Read();

  Loaded again = t.Load();
  EXPECT_EQ(again.result, Result{});
  ASSERT_TRUE(again.config->Save());
  EXPECT_EQ(t.Read(), saved);
}

TEST(SlugPasses, RetiredBareSlugGetsACleanMarkOnceAndNotWithoutRandomness) {
  TempConfig t;
  t.Write(R"({"retiredSlugs": ["fernwick"]})");
  t.random_fails = true;
  EXPECT_FALSE(t.Load().result.MarkedFirstSiteOrigin);
  t.random_fails = false;
  Loaded l = t.Load();
  EXPECT_TRUE(l.result.MarkedFirstSiteOrigin);
  EXPECT_FALSE(l.result.MovedFirstSite);
}

std::string ManySlugs(int n, const std::function<std::string(int)>& key) {
  std::string s = "{\"siteSlugs\": {";
  for (int i = 0; i < n; i++) s += fmt::format("{}\"{}\": \"fernwick{}\"", i ? ", " : "", key(i), i + 1);
  return s + "}}";
}

TEST(SlugPasses, SlugCapDropsOnlyMissingUntrustedKeys) {
  TempConfig t;
  for (int i = 0; i < 70; i++) ASSERT_TRUE(base::WriteFile(t.Sub(fmt::format("f{:02}", i)), "x"));
  t.Write(ManySlugs(70, [&](int i) { return t.Sub(fmt::format("f{:02}", i)); }));
  EXPECT_EQ(t.Load().config->SiteSlugList().size(), 70u);

  TempConfig t2;
  t2.Write(ManySlugs(70, [](int i) { return fmt::format("/missing/k{:02}", i); }));
  Loaded l = t2.Load();
  auto slugs = l.config->SiteSlugList();
  EXPECT_EQ(slugs.size(), 64u);
  for (int i = 0; i < 6; i++) EXPECT_FALSE(slugs.count(fmt::format("/missing/k{:02}", i)));
  EXPECT_EQ(l.config->Snapshot().RetiredSlugs,
            (std::vector<std::string>{"fernwick1", "fernwick2", "fernwick3", "fernwick4", "fernwick5", "fernwick6"}));
}

TEST(SlugPasses, PortCapDropsMissingKeysThenSortedFolders) {
  TempConfig t;
  std::string ports = "{\"sitePorts\": {";
  for (int i = 0; i < 40; i++) {
    std::string key = i < 5 ? fmt::format("/missing/m{}", i) : t.MakeDir(fmt::format("d{:02}", i));
    ports += fmt::format("{}\"{}\": {}", i ? ", " : "", key, 20000 + i);
  }
  t.Write(ports + "}}");
  Loaded l = t.Load();
  auto kept = l.config->SitePortList();
  EXPECT_EQ(kept.size(), 32u);
  for (int i = 0; i < 5; i++) EXPECT_FALSE(kept.count(fmt::format("/missing/m{}", i)));
  for (int i = 5; i < 8; i++) EXPECT_FALSE(kept.count(t.Sub(fmt::format("d{:02}", i))));
  EXPECT_TRUE(kept.count(t.Sub("d08")));
}

TEST(WordSlugs, ListIsFixed) {
  const auto& words = SlugWords();
  ASSERT_EQ(words.size(), 355u);
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 5),
            (std::vector<std::string>{"acorn", "amber", "apple", "apron", "arch"}));
  EXPECT_EQ(std::vector<std::string>(words.end() - 5, words.end()),
            (std::vector<std::string>{"wren", "yard", "yarn", "yew", "zinc"}));
  std::set<std::string> distinct(words.begin(), words.end());
  EXPECT_EQ(distinct.size(), 355u);
  for (const auto& w : words) {
    EXPECT_TRUE(w.size() >= 3 && w.size() <= 6 && w.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos)
        << w;
    EXPECT_TRUE(IsWordSlug("fernwick-" + w + "-" + w + "-" + w)) << w;
  }
  EXPECT_EQ(ParseSlugWords("  oak \n\n elm\noak\r\n\t\nash"), (std::vector<std::string>{"oak", "elm", "ash"}));
}

TEST(WordSlugs, Patterns) {
  for (std::string_view s : {"fernwick", "fernwick1", "fernwick10", "fernwick999"}) EXPECT_TRUE(IsNumberedSlug(s)) << s;
  for (std::string_view s : {"fernwick0", "fernwick01", "fernwick-1", "fernwickx", "fern"}) EXPECT_FALSE(IsNumberedSlug(s)) << s;
  for (std::string_view s : {"fernwick-oak", "fernwick-ab-cd", "fernwick-abcdefgh-ab-cd"}) EXPECT_TRUE(IsWordSlug(s)) << s;
  for (std::string_view s : {"fernwick-", "fernwick-a", "fernwick-abcdefghi", "fernwick-ab-cd-ef-gh", "fernwick-Oak",
                             "fernwick-ab--cd", "fernwick-ab-", "fernwickoak"}) {
    EXPECT_FALSE(IsWordSlug(s)) << s;
  }
}

TEST(WordSlugs, OneWordThenTwoWords) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  EXPECT_EQ(c.AllocateWordSlug({}, [](int64_t) { return 0; }), "fernwick-acorn");
  EXPECT_EQ(c.AllocateWordSlug({}, [](int64_t) { return -1; }), "fernwick-amber");
  EXPECT_EQ(c.AllocateWordSlug({}, [](int64_t n) { return n + 2; }), "fernwick-apple");

  // Remembered, retired, callback-taken and extra-taken slugs are never given.
  c.RememberSiteSlug("/doc", "fernwick-acorn");
  c.RetireSlug("fernwick-amber");
  c.SetSlugTaken([](const std::string& s) { return s == "fernwick-apple"; });
  auto extra = [](const std::string& s) { return s == "fernwick-apron"; };
  EXPECT_EQ(c.AllocateWordSlug(extra, [](int64_t) { return 0; }), "fernwick-arch");

  // With every single word in use: two words from the picked start.
  c.SetSlugTaken([](const std::string& s) { return s.find('-', 9) == std::string::npos; });
  EXPECT_EQ(c.AllocateWordSlug({}, [](int64_t) { return 0; }), "fernwick-acorn-acorn");
  EXPECT_EQ(c.AllocateWordSlug({}, [](int64_t n) { return n - 1; }), "fernwick-zinc-zinc");
  c.RetireSlug("fernwick-zinc-zinc");
  EXPECT_EQ(c.AllocateWordSlug({}, [](int64_t n) { return n - 1; }), "fernwick-acorn-acorn");  // wraps round
  EXPECT_EQ(c.AllocateWordSlug({}, [](int64_t) { return 356; }), "fernwick-amber-amber");
  std::string any = c.AllocateWordSlug({}, {});
  EXPECT_TRUE(IsWordSlug(any)) << any;
}

TEST(WordSlugs, ThreeWordsWhenAllPairsAreTaken) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  // Only slugs of three words are free, except the first one.
  c.SetSlugTaken([](const std::string& s) {
    size_t dashes = std::count(s.begin(), s.end(), '-');
    return dashes < 3 || s == "fernwick-acorn-acorn-acorn";
  });
  EXPECT_EQ(c.AllocateWordSlug({}, {}), "fernwick-acorn-acorn-amber");
}

}  // namespace
}  // namespace fernwick::config
