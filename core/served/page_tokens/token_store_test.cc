#include "core/served/page_tokens/token_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/base/file_util.h"

namespace fernwick::pagetokens {
namespace {

class TokenStore : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* rel : {"a.html", "Notes.html", "notes.html", "docs/x.html", "docs/Y.html", "other.html"})
      Write(rel);
    store = std::make_unique<PageTokenStore>(tmp.path(), [this](bool urgent) { signals.push_back(urgent); });
    store->set_today([this] { return day; });
  }
  void Write(const std::string& rel) {
    std::filesystem::create_directories(std::filesystem::path(tmp.Sub(rel)).parent_path());
    ASSERT_TRUE(base::WriteFile(tmp.Sub(rel), rel));
  }
  void Remove(const std::string& rel) { std::filesystem::remove(tmp.Sub(rel)); }
  std::vector<bool> TakeSignals() { return std::exchange(signals, {}); }
  const PageToken* Find(const std::vector<PageToken>& all, std::string_view token) {
    for (const PageToken& t : all)
      if (t.Token == token) return &t;
    return nullptr;
  }

  base::ScopedTempDir tmp;
  std::unique_ptr<PageTokenStore> store;
  std::vector<bool> signals;
  int64_t day = 20000;
};

TEST_F(TokenStore, MintingRefusesPathsOutsideTheDocuments) {
  for (std::string_view bad : {"x\\a.html", "x/../a.html", "x/%2e%2e/a.html", "", "/", "."})
    EXPECT_EQ(store->Mint(bad), "") << bad;
  EXPECT_TRUE(TakeSignals().empty());

  const std::string t = store->Mint("a.html");
  EXPECT_TRUE(WellFormedToken(t)) << t;
  EXPECT_EQ(TakeSignals(), std::vector<bool>{false});
  day++;
  EXPECT_EQ(store->Mint("/a.html"), t);
  EXPECT_EQ(store->Snapshot().at(0).Used, 20000) << "a second mint leaves the day alone";
  EXPECT_TRUE(TakeSignals().empty());

  // Notes.html and notes.html share the index key, so one token; the store
  // still tells the two files apart.
  const std::string n = store->Mint("Notes.html");
  EXPECT_EQ(store->Mint("notes.html"), n);
  EXPECT_TRUE(store->Matches(n, "Notes.html"));
  EXPECT_FALSE(store->Matches(n, "notes.html"));
  EXPECT_NE(n, t);

  // A failing random source gives no token.
  store->set_random([](std::string*) { return false; });
  EXPECT_EQ(store->Mint("other.html"), "");
}

TEST_F(TokenStore, LookupMarksTheDayOncePerDay) {
  const std::string t = store->Mint("a.html");
  TakeSignals();
  std::string rel;
  EXPECT_FALSE(store->Lookup("", &rel));
  EXPECT_FALSE(store->Lookup(std::string(64, 'a'), &rel));
  ASSERT_TRUE(store->Lookup(t, &rel));
  EXPECT_EQ(rel, "a.html");
  EXPECT_TRUE(TakeSignals().empty());
  day += 3;
  EXPECT_TRUE(store->Lookup(t, &rel));
  EXPECT_TRUE(store->Lookup(t, &rel));
  EXPECT_EQ(TakeSignals(), std::vector<bool>{false});
  EXPECT_EQ(store->Snapshot().at(0).Used, 20003);
}

TEST_F(TokenStore, MovedDocumentsKeepVouchingForTheirOldPathUntilRetaken) {
  const std::string t = store->Mint("a.html");
  TakeSignals();
  std::filesystem::rename(tmp.Sub("a.html"), tmp.Sub("b.html"));
  store->Move("a.html", "b.html", false);
  EXPECT_EQ(TakeSignals(), std::vector<bool>{false});
  std::string rel;
  ASSERT_TRUE(store->Lookup(t, &rel));
  EXPECT_EQ(rel, "b.html");
  EXPECT_EQ(store->Peek("b.html"), t);
  EXPECT_EQ(store->Peek("a.html"), "");
  EXPECT_TRUE(store->MatchesPrev(t, "a.html"));
  EXPECT_FALSE(store->MatchesPrev(t, "c.html"));
  Write("a.html");
  EXPECT_FALSE(store->MatchesPrev(t, "a.html")) << "a new a.html takes the old path back";
  EXPECT_NE(store->Mint("a.html"), t);
}

TEST_F(TokenStore, FolderMovesAndDeletions) {
  const std::string x = store->Mint("docs/x.html");
  const std::string y = store->Mint("Docs/Y.html");
  const std::string a = store->Mint("a.html");
  TakeSignals();
  store->Move("docs", "notes", true);
  EXPECT_EQ(TakeSignals(), std::vector<bool>{false});
  std::string rel;
  ASSERT_TRUE(store->Lookup(x, &rel));
  EXPECT_EQ(rel, "notes/x.html");
  ASSERT_TRUE(store->Lookup(y, &rel));
  EXPECT_EQ(rel, "notes/Y.html");
  EXPECT_EQ(store->Snapshot().size(), 3u);
  EXPECT_EQ(store->Peek("notes/x.html"), x);

  store->Move("nothing", "else", true);
  EXPECT_TRUE(TakeSignals().empty());

  store->Retire("notes", true);
  EXPECT_EQ(TakeSignals(), std::vector<bool>{true});
  EXPECT_FALSE(store->Lookup(x, &rel));
  EXPECT_FALSE(store->Lookup(y, &rel));
  EXPECT_TRUE(store->Lookup(a, &rel));
  store->Retire("a.html", false);
  EXPECT_EQ(TakeSignals(), std::vector<bool>{true});
  EXPECT_TRUE(store->Snapshot().empty());
  store->Retire("a.html", false);
  EXPECT_TRUE(TakeSignals().empty());
}

TEST_F(TokenStore, PreviousPathsAreBoundedNewestFirstWithoutRepeats) {
  const std::string t = store->Mint("p0.html");
  for (int i = 1; i <= 12; i++)
    store->Move("p" + std::to_string(i - 1) + ".html", "p" + std::to_string(i) + ".html", false);
  store->Move("p12.html", "p3.html", false);  // back to an earlier name
  const std::vector<PageToken> all = store->Snapshot();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Rel, "p3.html");
  EXPECT_EQ(all[0].Prev, (std::vector<std::string>{"p12.html", "p11.html", "p10.html", "p9.html", "p8.html",
                                                   "p7.html", "p6.html", "p5.html"}));
}

TEST_F(TokenStore, TakeAndAdopt) {
  const std::string t = store->Mint("a.html");
  const std::string o = store->Mint("other.html");
  TakeSignals();
  EXPECT_EQ(store->Take("missing.html"), "");
  EXPECT_EQ(store->Take("a.html"), t);
  EXPECT_EQ(TakeSignals(), std::vector<bool>{true});

  PageTokenStore there(tmp.path(), [this](bool urgent) { signals.push_back(urgent); });
  there.set_today([this] { return day; });
  there.Adopt(t, "b.html", "a.html");
  EXPECT_TRUE(TakeSignals().empty()) << "nothing pushed out";
  there.Adopt(o, "b.html", "other.html");
  EXPECT_EQ(TakeSignals(), std::vector<bool>{true});
  std::string rel;
  EXPECT_FALSE(there.Lookup(t, &rel));
  ASSERT_TRUE(there.Lookup(o, &rel));
  EXPECT_EQ(rel, "b.html");
  EXPECT_EQ(there.Snapshot().at(0).Prev, std::vector<std::string>{"other.html"});
}

TEST_F(TokenStore, RestoreTakesOnlySoundRecords) {
  const std::string good(64, 'a'), other(64, 'b'), present(64, 'c');
  PageTokenStore unbound("");
  EXPECT_EQ(unbound.Restore({{"a.html", good, {}, 1}}), 0);
  EXPECT_EQ(store->Mint("other.html").size(), 64u);
  const std::string held = store->Peek("other.html");
  TakeSignals();

  std::vector<PageToken> kept = {
      {"a.html", good, {"z.html", "../up.html", "./y.html", "x.html"}, 19990},
      {"notes.html", std::string(63, 'd'), {}, 1},
      {"notes.html", std::string(65, 'd'), {}, 1},
      {"notes.html", std::string(64, 'D'), {}, 1},
      {"./Notes.html", present, {}, 1},
      {"docs//x.html", present, {}, 1},
      {"missing.html", present, {}, 1},
      {"docs", present, {}, 1},
      {"OTHER.html", present, {}, 1},   // its key is taken
      {"notes.html", held, {}, 1},       // its token is taken
      {"notes.html", good, {}, 1},       // token restored just above
      {"docs/x.html", other, {}, 5},
  };
  EXPECT_EQ(store->Restore(kept), 2);
  EXPECT_EQ(TakeSignals(), std::vector<bool>{false});
  const std::vector<PageToken> all = store->Snapshot();
  ASSERT_EQ(all.size(), 3u);
  const PageToken* a = Find(all, good);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Rel, "a.html");
  EXPECT_EQ(a->Used, 19990);
  EXPECT_EQ(a->Prev, (std::vector<std::string>{"z.html", "x.html"}));
  EXPECT_EQ(Find(all, other)->Rel, "docs/x.html");
  EXPECT_EQ(store->Restore({}), 0);
  EXPECT_TRUE(TakeSignals().empty());
}

}  // namespace
}  // namespace fernwick::pagetokens
