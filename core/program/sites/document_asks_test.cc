#include "core/program/sites/document_asks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <fstream>

#include <functional>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "core/program/sites/tiers.h"
#include "lib/base/clock.h"
#include "lib/base/file_util.h"

namespace fernwick::flows {
namespace {
using namespace std::chrono_literals;

constexpr std::string_view kPage = "<!doctype html><p>hi</p><script>let a = 1;</script>";

// Answers every question with the next scripted reply (and may act first,
// as the person might while a question is shown).
class Scripted : public confirm::Confirmer {
 public:
  std::function<confirm::Reply(const confirm::Ask&)> answer;
  std::vector<confirm::Ask> asked;
  base::Result<confirm::Reply> Ask(const base::Context&, const confirm::Ask& q) override {
    asked.push_back(q);
    return answer(q);
  }
  void Close(const std::string&) override {}
};

class DocumentAsksTest : public ::testing::Test {
 protected:
  DocumentAsksTest()
      : tiers_(Tiers::Env{.config_dir = dir_.Sub("config"),
                          .clock = &clock_,
                          .log = [this](std::string_view l) { Log(l); }}) {}

  DocumentAsks Make(bool native_grants = true, bool shell = false) {
    return DocumentAsks(DocumentAsks::Env{
        .tiers = &tiers_,
        .clock = &clock_,
        .home = dir_.path(),
        .shell = shell,
        .native_grants = native_grants,
        .registry = &registry_,
        .confirm =
            [this](const base::Context&, const std::string& title, const std::string& message,
                   const platform::ConfirmLabels& labels) -> base::Result<platform::ConfirmChoice> {
          dialogs_.push_back({title, message, labels.allow, labels.always, labels.deny});
          return dialog_choice_;
        },
        .log = [this](std::string_view l) { Log(l); },
    });
  }
  std::string Put(const std::string& name, std::string_view bytes) {
    std::string p = dir_.Sub(name);
    EXPECT_TRUE(base::WriteFile(p, bytes, 0644));
    return p;
  }
  void Log(std::string_view l) {
    std::lock_guard lk(mu_);
    logs_.emplace_back(l);
  }
  int Logged(std::string_view part) {
    std::lock_guard lk(mu_);
    int n = 0;
    for (const auto& l : logs_) n += l.find(part) != std::string::npos;
    return n;
  }

  base::ScopedTempDir dir_;
  base::FakeClock clock_;
  Tiers tiers_;
  Scripted registry_;
  platform::ConfirmChoice dialog_choice_ = platform::ConfirmChoice::kDismissed;
  std::vector<std::vector<std::string>> dialogs_;
  std::mutex mu_;
  std::vector<std::string> logs_;
};

// Asking again about a document ends its quiet time: it may ask at once.
TEST_F(DocumentAsksTest, ForgettingTheQuietTimeLetsTheDocumentAskAtOnce) {
  std::string page = Put("page.html", kPage);
  DocumentAsks asks = Make();
  tier::Verdict v = tiers_.Read(page).verdict;
  ASSERT_TRUE(asks.Begin(page, v));
  EXPECT_FALSE(asks.Run(base::Background(), page, "read", v));  // dismissed: quiet for a minute
  EXPECT_FALSE(asks.Begin(page, v));
  asks.ForgetQuiet(page);
  EXPECT_TRUE(asks.Begin(page, v));
}

TEST_F(DocumentAsksTest, AnUnansweredQuestionKeepsTheDocumentQuietForAMinute) {
  std::string page = Put("page.html", kPage);
  DocumentAsks asks = Make();
  tier::Verdict v = tiers_.Read(page).verdict;
  ASSERT_EQ(v.reason, tier::kUnrecorded);
  ASSERT_TRUE(asks.Begin(page, v));
  EXPECT_FALSE(asks.Begin(page, v)) << "one ask per document at a time";
  EXPECT_FALSE(asks.Run(base::Background(), page, "read", v));  // dismissed
  EXPECT_EQ(Logged(page + " was not allowed; its page can ask again in a minute"), 1);
  EXPECT_FALSE(asks.Begin(page, v));
  clock_.Advance(59s);
  EXPECT_FALSE(asks.Begin(page, v));
  clock_.Advance(1s);
  ASSERT_TRUE(asks.Begin(page, v));

  // An allow covers the code judged when the question started.
  dialog_choice_ = platform::ConfirmChoice::kAllowOnce;
  EXPECT_TRUE(asks.Run(base::Background(), page, "read", v));
  EXPECT_EQ(Logged("Document allow-document: " + page), 1);
  EXPECT_TRUE(tiers_.Read(page).verdict.allowed);
  EXPECT_FALSE(asks.StrangerRead(page));
  ASSERT_EQ(dialogs_.size(), 2u);

  // A changed script needs a new allow; "Don't allow" is kept: reads are
  // refused and nothing is asked again.
  Put("page.html", std::string(kPage) + "<script>2</script>");
  dialog_choice_ = platform::ConfirmChoice::kDeny;
  EXPECT_TRUE(asks.StrangerRead(page));
  ASSERT_EQ(dialogs_.size(), 3u);
  EXPECT_EQ(Logged("Document deny-document: " + page), 1);
  EXPECT_TRUE(tiers_.Read(page).verdict.denied);
  clock_.Advance(120s);
  EXPECT_TRUE(asks.StrangerRead(page));
  asks.Ask(page, "open");
  EXPECT_EQ(dialogs_.size(), 3u);
}

TEST_F(DocumentAsksTest, TheDialogNamesTheDocumentItsFolderAndWhatAnAllowGives) {
  std::string page = Put("page.html", kPage);
  // Without the core's own tray the claim has no button.
  DocumentAsks asks = Make(/*native_grants=*/false);
  EXPECT_TRUE(asks.StrangerRead(page));
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0][0], "Allow page.html?");
  EXPECT_EQ(dialogs_[0][1],
            "Fernwick has no record of where this file came from.\nIf you allow it, this page can:\n"
            "\x1e"
            "folder\x1fRead and change every file in ~\n"
            "\x1eglobe\x1fSend what it reads to any website\n\n"
            "Fernwick remembers your choice until this file's code changes.");
  EXPECT_EQ(dialogs_[0][2], "Allow for this HTML file");
  EXPECT_EQ(dialogs_[0][3], "");
  EXPECT_EQ(dialogs_[0][4], "Don't allow");
  EXPECT_EQ(UnknownDocumentMessage(tier::kDownloaded, "/x").substr(0, 43), "This file was downloaded from the internet.");

  // With the tray the third button claims.
  clock_.Advance(60s);
  DocumentAsks tray = Make(/*native_grants=*/true);
  EXPECT_TRUE(tray.StrangerRead(page));
  ASSERT_EQ(dialogs_.size(), 2u);
  EXPECT_EQ(dialogs_[1][3], "This File Is Mine");
}

TEST_F(DocumentAsksTest, TrustedAllowedAndDeniedDocumentsAreNeverAsked) {
  std::string mine = Put("mine.html", kPage);
  std::string allowed = Put("allowed.html", std::string(kPage) + "<script>3</script>");
  std::string denied = Put("denied.html", std::string(kPage) + "<script>4</script>");
  ASSERT_TRUE(tiers_.TrustDocument(mine, "answer"));
  ASSERT_TRUE(tiers_.AllowDocument(allowed, tiers_.Read(allowed).verdict.code));
  ASSERT_TRUE(tiers_.DenyDocument(denied));
  DocumentAsks asks = Make();
  EXPECT_FALSE(asks.StrangerRead(mine));
  EXPECT_FALSE(asks.StrangerRead(allowed));
  EXPECT_TRUE(asks.StrangerRead(denied));
  asks.Ask(dir_.Sub("missing.html"), "open");
  EXPECT_TRUE(dialogs_.empty());
}

// With the core's own tray the third button's claim waits in the registry,
// where the dashboard's Needs you shows it and takes the typed words; the
// unknown-document question has ended by then.
TEST_F(DocumentAsksTest, WithTheOwnTrayTheClaimWaitsInTheRegistry) {
  struct Case {
    std::string choice, text;
    bool claimed;
  } cases[] = {
      {"allow", " R HRINYKUJCK ", true},
      {"allow", "r hrinykujck", false},
      {"deny", "", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string name = "mine" + std::to_string(n++) + ".html";
    const std::string doc = Put(name, kPage);
    DocumentAsks asks = Make(/*native_grants=*/true);
    dialog_choice_ = platform::ConfirmChoice::kAllowAlways;  // "This File Is Mine"
    registry_.asked.clear();
    registry_.answer = [&](const confirm::Ask& q) {
      // The native question was asked once, before this one.
      EXPECT_EQ(dialogs_.size(), 1u);
      return confirm::Reply{.choice = c.choice, .id = q.id, .text = c.text};
    };
    dialogs_.clear();
    EXPECT_TRUE(asks.StrangerRead(doc));
    ASSERT_EQ(registry_.asked.size(), 1u);
    const confirm::Ask& q = registry_.asked[0];
    EXPECT_EQ(q.kind, "claimDocument");
    EXPECT_EQ(q.document, doc);
    EXPECT_EQ(q.answers, (std::vector<std::string>{"deny", "allow"}));
    EXPECT_TRUE(q.typed);
    EXPECT_TRUE(q.raise);
    EXPECT_EQ(tiers_.Read(doc).verdict.tier == tier::Tier::kMine, c.claimed);
    EXPECT_EQ(Logged("Document claim-document: " + doc), c.claimed ? 1 : 0);
  }
}

// The page a read names is the requester's word: the site's documents
// decide, and naming a trusted page, or none, widens nothing.
TEST_F(DocumentAsksTest, ASiteReadIsJudgedByEveryDocumentOfTheSite) {
  std::string mine = Put("mine.html", kPage);
  std::string denied = Put("denied.html", std::string(kPage) + "<script>4</script>");
  std::string unknown = Put("unknown.html", std::string(kPage) + "<script>5</script>");
  ASSERT_TRUE(tiers_.TrustDocument(mine, "answer"));
  ASSERT_TRUE(tiers_.DenyDocument(denied));
  DocumentAsks asks = Make();
  struct Case {
    std::string page;
    std::vector<std::string> documents;
    bool refused;
  } quiet[] = {
      {"", {mine}, false},
      {mine, {mine}, false},
      {"", {mine, denied}, true},
      {mine, {mine, denied}, true},
      {mine, {unknown, denied}, true},
      {"", {}, false},
  };
  for (const Case& c : quiet) {
    SCOPED_TRACE(c.page + " of " + std::to_string(c.documents.size()));
    EXPECT_EQ(asks.SiteStrangerRead(c.page, c.documents), c.refused);
  }
  EXPECT_TRUE(dialogs_.empty()) << "a denied document is refused without a question";

  EXPECT_TRUE(asks.SiteStrangerRead(mine, {mine, unknown}));
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0][0], "Allow unknown.html?");
}

// An allow of a document without a judgeable code could never be kept:
// nothing is asked, its reads are refused, and the reason is logged once.
TEST_F(DocumentAsksTest, AnUnreadableDocumentIsNotAskedAboutAndLoggedOnce) {
  std::string utf16 = Put("wide.html", std::string("\xff\xfe<\0h\0", 6));
  DocumentAsks asks = Make();
  tier::Verdict v = tiers_.Read(utf16).verdict;
  ASSERT_EQ(v.reason, tier::kUnreadable);
  EXPECT_TRUE(asks.StrangerRead(utf16));
  EXPECT_TRUE(asks.StrangerRead(utf16));
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_EQ(Logged(utf16 + " cannot be judged"), 1);
}

TEST_F(DocumentAsksTest, AClaimNeedsTheExactWordsAndTheSameCode) {
  std::string page = Put("page.html", kPage);
  DocumentAsks asks = Make(/*native_grants=*/false, /*shell=*/true);
  struct Case {
    std::string choice, text;
    bool change_code;
    bool claimed;
  } cases[] = {
      {"allow", "  R HRINYKUJCK \n", false, true},
      {"allow", "r hrinykujck", false, false},
      {"allow", "R  HRINYKUJCK", false, false},
      {"deny", "R HRINYKUJCK", false, false},
      {"allow", "R HRINYKUJCK", true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string doc = Put("claim" + std::to_string(n++) + ".html", kPage);
    registry_.answer = [&](const confirm::Ask& q) {
      EXPECT_EQ(q.kind, "claimDocument");
      EXPECT_TRUE(q.typed);
      if (c.change_code) Put(q.document.substr(dir_.path().size() + 1), std::string(kPage) + "<script>5</script>");
      return confirm::Reply{.choice = c.choice, .id = "q", .text = c.text};
    };
    EXPECT_EQ(asks.AskClaim(base::Background(), doc, ""), c.claimed) << c.text << c.change_code;
    auto [rec, found] = tiers_.Store()->PathTrust(doc);
    EXPECT_EQ(found, c.claimed);
    if (found) {
      EXPECT_EQ(rec.how, "answer");
    }
    EXPECT_EQ(tiers_.Read(doc).verdict.tier == tier::Tier::kMine, c.claimed);
  }
  // A document judged the person's own is never offered a claim.
  EXPECT_FALSE(asks.ClaimAskable(dir_.Sub("claim0.html")));
  EXPECT_TRUE(asks.ClaimAskable(page));
  // Nor is one that cannot be read, nor any without the own tray to answer.
  EXPECT_FALSE(asks.ClaimAskable(dir_.Sub("missing.html")));
  EXPECT_FALSE(Make(false).ClaimAskable(page));
  EXPECT_TRUE(Make(true).ClaimAskable(page));
  registry_.asked.clear();
  EXPECT_FALSE(asks.AskClaim(base::Background(), dir_.Sub("claim0.html"), ""));
  EXPECT_TRUE(registry_.asked.empty());
}

TEST(TiersTest, CodeIdentityIsComputedOnlyWhenTheBytesChange) {
  base::ScopedTempDir dir;
  Tiers tiers(Tiers::Env{.config_dir = dir.Sub("config")});
  std::string page = dir.Sub("page.html");
  ASSERT_TRUE(base::WriteFile(page, kPage, 0644));
  tier::Verdict first = tiers.Read(page).verdict;
  EXPECT_EQ(tiers.Read(page).verdict.code, first.code);
  EXPECT_EQ(tiers.Computed(), 1u);
  ASSERT_TRUE(base::WriteFile(page, std::string(kPage) + " ", 0644));
  tiers.Read(page);
  EXPECT_EQ(tiers.Computed(), 2u);
  // The first judgement recorded the first sight.
  EXPECT_TRUE(tiers.Store()->Seen(page).second);
}

TEST(TiersTest, ADocumentIsReadAgainOnlyWhenItsFileChanged) {
  // Other bytes of the same size (another script).
  const std::string other = std::string(kPage).replace(kPage.find("1;"), 1, "2");
  const timespec old_time[2] = {{1'600'000'000, 5}, {1'600'000'000, 5}};
  auto rewrite = [&](const std::string& page) {
    std::ofstream(page, std::ios::binary | std::ios::in | std::ios::out) << other;
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& page, const std::string& dir)> change;
    bool read_again;
    bool same_code;
  } cases[] = {
      {"unchanged", [](const std::string&, const std::string&) {}, false, true},
      {"touched",
       [](const std::string& page, const std::string&) {
         const timespec t[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, page.c_str(), t, 0), 0);
       },
       true, true},
      {"rewritten in place, same size", [&](const std::string& page, const std::string&) { rewrite(page); }, true,
       false},
      {"rewritten in place, its time set back",
       [&](const std::string& page, const std::string&) {
         rewrite(page);
         ASSERT_EQ(utimensat(AT_FDCWD, page.c_str(), old_time, 0), 0);
       },
       true, false},
      {"replaced by another file of the same size and time",
       [&](const std::string& page, const std::string& dir) {
         const std::string next = dir + "/next.html";
         ASSERT_TRUE(base::WriteFile(next, other, 0644));
         ASSERT_EQ(utimensat(AT_FDCWD, next.c_str(), old_time, 0), 0);
         ASSERT_EQ(std::rename(next.c_str(), page.c_str()), 0);
       },
       true, false},
      {"its download mark set",
       [](const std::string& page, const std::string&) {
         ASSERT_EQ(setxattr(page.c_str(), "user.xdg.origin.url", "https://x.test/", 15, 0), 0);
       },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedTempDir dir;
    // Time passes between the looks, as between a page's requests.
    base::FakeClock clock(std::chrono::system_clock::now());
    Tiers tiers(Tiers::Env{.config_dir = dir.Sub("config"), .clock = &clock});
    std::string page = dir.Sub("page.html");
    ASSERT_TRUE(base::WriteFile(page, kPage, 0644));
    ASSERT_EQ(utimensat(AT_FDCWD, page.c_str(), old_time, 0), 0);
    clock.Advance(std::chrono::seconds(1));
    const tier::Verdict first = tiers.Read(page).verdict;
    ASSERT_FALSE(first.code.empty());
    clock.Advance(std::chrono::seconds(1));  // the first sight's record settles
    ASSERT_EQ(tiers.Read(page).verdict.code, first.code);
    ASSERT_EQ(tiers.ReadsOfBytes(), 1u);
    c.change(page, dir.path());
    clock.Advance(std::chrono::seconds(1));
    const tier::Verdict then = tiers.Read(page).verdict;
    EXPECT_EQ(tiers.ReadsOfBytes(), c.read_again ? 2u : 1u);
    EXPECT_EQ(then.code == first.code, c.same_code);
    // A decision recorded meanwhile is seen at once.
    ASSERT_TRUE(tiers.AllowDocument(page, then.code));
    EXPECT_TRUE(tiers.Read(page).verdict.allowed);
  }
}

TEST(TiersTest, AFileChangedWithinTheSettlingTimeIsReadAgainLater) {
  // File times move in coarse ticks: a look just after a write cannot tell
  // it from a second write in the same tick, so what it read is not kept.
  base::ScopedTempDir dir;
  base::FakeClock clock(std::chrono::system_clock::now());
  Tiers tiers(Tiers::Env{.config_dir = dir.Sub("config"), .clock = &clock});
  std::string page = dir.Sub("page.html");
  ASSERT_TRUE(base::WriteFile(page, kPage, 0644));
  tiers.Read(page);
  tiers.Read(page);
  EXPECT_EQ(tiers.ReadsOfBytes(), 2u);
  clock.Advance(std::chrono::seconds(1));
  tiers.Read(page);
  tiers.Read(page);
  EXPECT_EQ(tiers.ReadsOfBytes(), 3u);
}

TEST(TiersTest, SizeCapFoldersAndMissingFilesAreUnreadable) {
  base::ScopedTempDir dir;
  Tiers tiers(Tiers::Env{.config_dir = dir.Sub("config")});
  std::string at_cap = dir.Sub("cap.html");
  std::string over = dir.Sub("over.html");
  std::string body(tier::kMaxCodeBytes, ' ');
  body.replace(0, kPage.size(), kPage);
  ASSERT_TRUE(base::WriteFile(at_cap, body, 0644));
  ASSERT_TRUE(base::WriteFile(over, body + " ", 0644));
  auto judged = tiers.Read(at_cap);
  EXPECT_TRUE(judged.readable);
  EXPECT_NE(judged.verdict.reason, tier::kUnreadable);
  for (const std::string& p : {over, dir.path(), dir.Sub("missing.html")}) {
    auto j = tiers.Read(p);
    EXPECT_FALSE(j.readable) << p;
    EXPECT_EQ(j.verdict.reason, tier::kUnreadable) << p;
    EXPECT_FALSE(tiers.AllowDocument(p, j.verdict.code)) << "an unreadable document cannot be allowed";
  }
  // Without a store every verdict is unrecorded and nothing can be recorded.
  Tiers none(Tiers::Env{});
  EXPECT_EQ(none.Read(at_cap).verdict.reason, tier::kUnrecorded);
  EXPECT_EQ(none.DenyDocument(at_cap).error().message(), kNoTierStore);
}

TEST(TiersTest, StrangersAndDocumentsMadeByTheProgram) {
  base::ScopedTempDir dir;
  Tiers tiers(Tiers::Env{.config_dir = dir.Sub("config")});
  std::string made = dir.Sub("made.html"), plain = dir.Sub("plain.html"), downloaded = dir.Sub("dl.html");
  for (const std::string& p : {made, plain, downloaded}) ASSERT_TRUE(base::WriteFile(p, kPage, 0644));
  const char* url = "https://example.com/dl.html";
  if (::setxattr(downloaded.c_str(), "user.xdg.origin.url", url, strlen(url), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  ASSERT_TRUE(tiers.RecordMadeDocument(made, "created"));
  EXPECT_TRUE(tiers.MadeByFernwick(made));
  EXPECT_FALSE(tiers.MadeByFernwick(plain));
  EXPECT_FALSE(tiers.Stranger(made));
  EXPECT_FALSE(tiers.Stranger(plain));
  EXPECT_TRUE(tiers.Stranger(downloaded));
  EXPECT_TRUE(tiers.AIEditFiles(made));
  EXPECT_FALSE(tiers.AIEditFiles(plain));
  // A copy made by the program that carries the mark never counts as downloaded.
  ASSERT_EQ(::setxattr(made.c_str(), "user.xdg.origin.url", url, strlen(url), 0), 0);
  EXPECT_FALSE(tiers.MadeByFernwick(made));
}

TEST(TiersTest, TheFirstOpeningKeepsEarlierTeamAllowsAndTakesRecentDocumentsAsThePersonsOwn) {
  base::ScopedTempDir dir;
  std::string team = dir.Sub("team/a.html"), team2 = dir.Sub("team/b.html");
  std::string local = dir.Sub("local.html"), recent = dir.Sub("recent.html"), seen = dir.Sub("seen.html");
  ASSERT_TRUE(base::MkdirAll(dir.Sub("team")));
  for (const std::string& p : {team, team2, local, recent, seen}) ASSERT_TRUE(base::WriteFile(p, kPage, 0644));
  auto scope = [](const std::string& p) {
    return p.find("/team/") != std::string::npos ? std::string("team") : std::string("local");
  };
  std::vector<std::string> allows = {team, team, local};
  std::vector<std::string> recents = {recent, dir.Sub("gone.html")};
  auto make = [&] {
    return std::make_unique<Tiers>(Tiers::Env{.config_dir = dir.Sub("config"),
                                              .scope = scope,
                                              .earlier_allows = [&] { return allows; },
                                              .recent_documents = [&] { return recents; }});
  };
  {
    // A document already seen before the upgrade is left as it was.
    auto store = tier::Store::Open(dir.Sub("config/trust"));
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->NoteSeen(seen, false));
    recents.push_back(seen);
  }
  auto tiers = make();
  tier::Verdict t = tiers->Read(team).verdict;
  EXPECT_EQ(t.tier, tier::Tier::kTeam);
  EXPECT_TRUE(t.allowed);
  EXPECT_FALSE(tiers->Read(local).verdict.allowed) << "a local document's allow is not carried over";
  EXPECT_TRUE(tiers->Read(recent).verdict.Trusted());
  EXPECT_EQ(tiers->Store()->PathTrust(recent).first.how, "upgrade");
  EXPECT_FALSE(tiers->Read(seen).verdict.Trusted());
  // The pass runs once: a later start carries nothing over.
  allows = {team2};
  tiers = make();
  EXPECT_FALSE(tiers->Read(team2).verdict.allowed);
}

TEST(TiersTest, ATeamDocumentWhoseCodeChangedSinceItsAllowIsAskedWithTeamDetail) {
  base::ScopedTempDir dir;
  std::string page = dir.Sub("team/a.html");
  ASSERT_TRUE(base::MkdirAll(dir.Sub("team")));
  ASSERT_TRUE(base::WriteFile(page, kPage, 0644));
  auto scope = [](const std::string&) { return std::string("team"); };
  Tiers tiers(Tiers::Env{.config_dir = dir.Sub("config"), .scope = scope});
  DocumentAsks asks(DocumentAsks::Env{.tiers = &tiers, .scope = scope});
  tier::Verdict v = tiers.Read(page).verdict;
  EXPECT_FALSE(tiers.TeamCodeChanged(page, v)) << "never allowed";
  EXPECT_EQ(asks.Question(page, "read", v).detail, "");
  tiers.AllowTeamCode(page, v);
  EXPECT_TRUE(tiers.Read(page).verdict.allowed);
  ASSERT_TRUE(base::WriteFile(page, std::string(kPage) + "<script>b()</script>", 0644));
  v = tiers.Read(page).verdict;
  EXPECT_FALSE(v.allowed);
  EXPECT_TRUE(tiers.TeamCodeChanged(page, v));
  confirm::Ask q = asks.Question(page, "ai-edit", v);
  EXPECT_EQ(q.kind, "teamDocument");
  EXPECT_EQ(q.detail, "team");
  EXPECT_TRUE(q.raise);
  tiers.AllowTeamCode(page, v);
  v = tiers.Read(page).verdict;
  EXPECT_TRUE(v.allowed);
  EXPECT_FALSE(tiers.TeamCodeChanged(page, v));
  // A denial is no allowed code to compare with.
  ASSERT_TRUE(tiers.DenyDocument(page));
  tier::Verdict denied = v;
  denied.allowed = false;
  EXPECT_FALSE(tiers.TeamCodeChanged(page, denied));
}

}  // namespace
}  // namespace fernwick::flows
