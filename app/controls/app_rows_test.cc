#include "app/controls/app_rows.h"

#include <gtest/gtest.h>

namespace fernwick::app::controls {
namespace {

using model::InstalledApp;
using std::nullopt;
using Word = std::optional<std::string>;

InstalledApp App(Word owner, std::string origin) {
  InstalledApp a;
  a.owner = std::move(owner);
  a.origin = std::move(origin);
  return a;
}

TEST(AppsControls, OwnershipAndItsLabels) {
  struct Case {
    Word owner;
    std::string origin;
    bool elsewhere;
    Word label;
  };
  const Case cases[] = {
      {"", "team", true, "From a shared folder"},
      {nullopt, "team", true, "From a shared folder"},
      {"", "", false, nullopt},
      {"yours", "team", false, "Yours"},
      {"elsewhere", "mine", true, "From elsewhere"},
      {nullopt, "mine", false, "Made on this computer"},
      {nullopt, "ecosystem", true, "Signed by Fernwick"},
      {nullopt, "verified", true, "Signed by Fernwick"},
      {nullopt, "unknown", true, "From outside this computer"},
      {nullopt, "somewhere", true, nullopt},
      // An owner word other than the three is no "elsewhere"; it reads as an
      // origin word when it is one, else as itself, cleaned.
      {"team", "mine", false, "From a shared folder"},
      {" their\u202eown\n", "unknown", false, "theirown"},
  };
  for (const Case& c : cases) {
    const InstalledApp a = App(c.owner, c.origin);
    EXPECT_EQ(AppsControls::isFromElsewhere(a), c.elsewhere) << c.owner.value_or("-") << "/" << c.origin;
    EXPECT_EQ(AppsControls::ownerLabel(c.owner, c.origin), c.label) << c.owner.value_or("-") << "/" << c.origin;
  }
  EXPECT_EQ(AppsControls::originLabel(nullopt), nullopt);
}

TEST(AppsControls, NameAndSubtitleOfARow) {
  InstalledApp a = App(nullopt, "");
  a.name = " Board\u200b ";
  a.path = "/home/ann/apps/board.html";
  EXPECT_EQ(AppsControls::appName(a), "Board");
  a.name = "";
  EXPECT_EQ(AppsControls::appName(a), "board.html");
  a.path = "";
  EXPECT_EQ(AppsControls::appName(a), "HTML file app");

  a.path = "/home/ann/apps/board.html";
  EXPECT_EQ(AppsControls::subtitle(a, "/home/ann"), "~/apps/board.html");
  EXPECT_EQ(AppsControls::subtitle(a, "/home/an"), "/home/ann/apps/board.html");
  a.owner = "yours";
  EXPECT_EQ(AppsControls::subtitle(a, "/home/ann/"), "Yours \u00b7 ~/apps/board.html");
  a.owner = nullopt;
  a.origin = "unknown";
  a.path = "/home/ann/a\nb.html";
  EXPECT_EQ(AppsControls::subtitle(a, "/home/ann"), "From outside this computer \u00b7 ~/a b.html");
}

TEST(AppsControls, TheAppsPage) {
  InstalledApp own = App("yours", "");
  own.allowed = std::vector<model::AllowedPower>{{"ai", nullopt}, {"files", nullopt}, {"shortcuts", "global"}};
  InstalledApp other = own;
  other.owner = "elsewhere";
  EXPECT_EQ(AppsControls::allowedRows(own),
            (std::vector<model::AllowedPower>{{"files", nullopt}, {"shortcuts", "global"}}));
  EXPECT_EQ(AppsControls::allowedRows(other), *other.allowed);
  EXPECT_TRUE(AppsControls::allowedRows(App("yours", "")).empty());

  EXPECT_EQ(AppsControls::askAISub(own),
            "When on, this HTML file app can send questions to your AI Editing engine without asking.");
  EXPECT_EQ(AppsControls::askAISub(other),
            "When on, this app asks once before sending questions to your AI Editing engine. When off, it never can.");
  other.windowless = true;
  EXPECT_EQ(AppsControls::askAISub(other),
            "When on, this service can send questions to your AI Editing engine without asking.");

  const std::pair<Word, std::optional<AppCodeStateRow>> states[] = {
      {nullopt, nullopt},
      {"", nullopt},
      {"pending", AppCodeStateRow{"Code", "Waiting for approval",
                                  "Full access and kept folders wait until you review the updated code.", true}},
      {"accepted", AppCodeStateRow{"Code", "Accepted", nullopt, false}},
      {"held\u2066", AppCodeStateRow{"Code", "held", nullopt, false}},
  };
  for (const auto& [state, want] : states) {
    own.codeState = state;
    EXPECT_EQ(AppsControls::codeStateRow(own), want) << state.value_or("-");
  }

  const std::pair<std::optional<int64_t>, std::optional<TitledValue>> reads[] = {
      {nullopt, nullopt},
      {0, nullopt},
      {-3, nullopt},
      {1, TitledValue{"Clipboard reads", "1 background read"}},
      {2, TitledValue{"Clipboard reads", "2 background reads"}},
  };
  for (const auto& [n, want] : reads) {
    own.clipboardReads = n;
    EXPECT_EQ(AppsControls::clipboardReadsRow(own), want);
  }

  EXPECT_EQ(AppsControls::keptName("~/Notes"), "Notes");
  EXPECT_EQ(AppsControls::keptName("/srv/Team Notes/"), "Team Notes");
  EXPECT_EQ(AppsControls::keptName(""), "");
  EXPECT_EQ(AppsControls::keptName(nullopt), "");
}

TEST(AppsControls, ClaimOffer) {
  InstalledApp a = App("elsewhere", "unknown");
  a.claimable = true;
  model::HostSnapshot s;
  EXPECT_TRUE(AppsControls::showsClaim(a, s));
  s.host.can = {{"app.claimFile", false}};
  EXPECT_FALSE(AppsControls::showsClaim(a, s));
  s.host.can = {{"app.claimFile", true}};
  a.missing = true;
  EXPECT_FALSE(AppsControls::showsClaim(a, s));
  a.missing = false;
  a.owner = "yours";
  EXPECT_FALSE(AppsControls::showsClaim(a, s));
  a.owner = "elsewhere";
  a.claimable = nullopt;
  EXPECT_FALSE(AppsControls::showsClaim(a, s));
}

TEST(AppsControls, QuestionsBeforeRiskySwitches) {
  InstalledApp a = App("yours", "");
  a.path = "/home/ann/Team/board.html";
  EXPECT_EQ(AppsControls::sharedOffQuestion(a, false), nullopt);  // in no shared folder
  EXPECT_EQ(AppsControls::sharedOffQuestion(a, true), nullopt);
  a.shared = model::FolderShared{"Corvanta", true};
  EXPECT_EQ(AppsControls::sharedOffQuestion(a, true), nullopt);
  EXPECT_EQ(AppsControls::sharedOffQuestion(a, false),
            FolderControls::questionBeforeShared(false, "/home/ann/Team", "Corvanta"));

  EXPECT_EQ(AppsControls::dangerQuestion(false), nullopt);
  const std::optional<SharedOffQuestion> danger = AppsControls::dangerQuestion(true);
  ASSERT_TRUE(danger);
  EXPECT_EQ(danger->title, "Treat every HTML file app from somewhere else as your own?");
  EXPECT_EQ(danger->confirm, "Turn On");
  EXPECT_TRUE(danger->message.starts_with("A downloaded app could quietly read what you copy"));
  EXPECT_TRUE(danger->message.ends_with("and turning this off puts every check back."));

  const std::pair<const char*, const char*> parents[] = {{"/a/b/c.html", "/a/b"}, {"/c.html", "/"}, {"c.html", ""},
                                                         {"/a/b/", "/a"},         {"/", "/"},       {"", ""}};
  for (const auto& [path, want] : parents) EXPECT_EQ(AppsControls::ParentPath(path), want) << path;
}

TEST(AppsControls, GrantsAndServices) {
  model::HostSnapshot empty;
  EXPECT_FALSE(AppsControls::canRevokePage(empty));
  EXPECT_TRUE(AppsControls::canRemoveServiceGrant(empty));
  model::HostSnapshot other;
  other.host.can = {{"app.open", true}};
  EXPECT_FALSE(AppsControls::canRevokePage(other));
  EXPECT_TRUE(AppsControls::canRemoveServiceGrant(other));
  model::HostSnapshot both;
  both.host.can = {{"page.revoke", true}, {"serviceGrant.remove", false}};
  EXPECT_TRUE(AppsControls::canRevokePage(both));
  EXPECT_FALSE(AppsControls::canRemoveServiceGrant(both));

  EXPECT_EQ(AppsControls::pageSubtitle({.path = "~/a.html", .answer = "never"}),
            "Never asks to run commands \u00b7 ~/a.html");
  EXPECT_EQ(AppsControls::pageSubtitle({.path = "~/a.html", .answer = "allow"}),
            "Can run commands on this computer \u00b7 ~/a.html");

  const std::pair<Word, const char*> states[] = {{nullopt, "Idle"},
                                                 {"running", "Running"},
                                                 {"starting", "Running"},
                                                 {"restarting", "Restarting\u2026"},
                                                 {"failed", "Stopped (error)"},
                                                 {"stopped", "Idle"}};
  for (const auto& [status, want] : states) EXPECT_EQ(AppsControls::serviceStatusLabel(status), want);

  struct Caller {
    model::ServiceGrant grant;
    const char* want;
  };
  const Caller callers[] = {
      {{.callerOrigin = "folder:/home/ann/Notes", .callerLabel = "x", .answer = "never"},
       "Never asks to use this service"},
      {{.callerOrigin = "folder:/home/ann/Notes", .answer = "allow"}, "Every HTML file in ~/Notes"},
      {{.callerOrigin = "folder:/srv/Notes", .answer = "allow"}, "Every HTML file in /srv/Notes"},
      {{.callerOrigin = "app:a1", .callerLabel = " Board ", .answer = "allow"}, "Installed app \u00b7 Board"},
      {{.callerOrigin = "file:/home/ann/x.html", .callerLabel = "x\u202e.html", .answer = "allow"},
       "HTML file \u00b7 x.html"},
      {{.callerOrigin = "page", .callerLabel = "Plan", .answer = "allow"}, "HTML file \u00b7 Plan"},
  };
  for (const Caller& c : callers) {
    EXPECT_EQ(AppsControls::serviceCallerSubtitle(c.grant, "/home/ann"), c.want) << c.grant.callerOrigin;
  }

  EXPECT_EQ(std::vector<std::string_view>(AppsControls::htmlTypes.begin(), AppsControls::htmlTypes.end()),
            (std::vector<std::string_view>{"text/html", "application/x-fernwick"}));
}

}  // namespace
}  // namespace fernwick::app::controls
