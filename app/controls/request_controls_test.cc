#include "app/controls/request_controls.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "app/controls/request_texts.h"

namespace fernwick::app::controls::RequestControls {
namespace {

using K = ProgramRequest::Kind;
using Look = RequestChoice::Look;
using Strings = std::vector<std::string>;

ProgramRequest Req(K kind, Strings answers = {}) {
  ProgramRequest r;
  r.id = "r1";
  r.kind = kind;
  r.revision = 4;
  r.answers = std::move(answers);
  return r;
}

TEST(RequestControls, ButtonTitlesByKindFlagsAndKey) {
  struct Case {
    const char* what;
    K kind;
    std::function<void(ProgramRequest&)> set;
    std::string key;
    std::string title;
  };
  auto none = [](ProgramRequest&) {};
  const Case cases[] = {
      {"typed full access", K::appFullAccess, [](auto& r) { r.typed = true; }, "deny", "Keep Limited"},
      {"full access", K::appFullAccess, none, "deny", "Not Now"},
      {"full access of a service", K::appFullAccess, [](auto& r) { r.service = true; }, "never",
       "Never for This Service"},
      {"full access of a page", K::appFullAccess, [](auto& r) { r.program = "page-12"; }, "never",
       "Never for This Page"},
      {"full access of an app", K::appFullAccess, [](auto& r) { r.program = "app-12"; }, "never",
       "Never for This App"},
      {"full access allowed", K::appFullAccess, none, "allow", "Allow Full Access"},
      {"a folder's name is cleaned", K::serviceCaller, [](auto& r) { r.folder = "Docs\u202E"; }, "allow-folder",
       "Allow for Folder Docs"},
      {"service caller", K::serviceCaller, none, "deny", "Don't Allow"},
      {"service caller", K::serviceCaller, none, "allow-file", "Allow This HTML File"},
      {"asking AI often", K::appPower, [](auto& r) { r.power = "ai-hourly"; }, "allow", "Keep Asking Today"},
      {"another power", K::appPower, [](auto& r) { r.power = "clipboard"; }, "allow", "Allow"},
      {"power", K::appPower, none, "never", "Never for This App"},
      {"code change", K::appCodeChange, none, "never", "never"},
      {"code change", K::appCodeChange, none, "deny", "Not Now"},
      {"code change", K::appCodeChange, none, "allow-follow", "allow-follow"},
      {"no file", K::noFile, none, "choose-file", "Choose a file\u2026"},
      {"risky file", K::riskyFile, none, "choose-file", "Choose another"},
      {"found", K::found, [](auto& r) { r.path = "~/a/b.html"; }, "allow-document", "Allow b.html"},
      {"found without a path", K::found, [](auto& r) { r.program = "ai\u200Bedit"; }, "allow-document",
       "Allow aiedit"},
      {"team file", K::teamDocument, none, "allow-document", "Allow for this HTML file"},
      {"claim", K::claimDocument, none, "allow", "This File Is Mine"},
      {"claim", K::claimDocument, none, "deny", "Not Now"},
      {"trusting again", K::folderReadAgain, [](auto& r) { r.folder = " Notes\n"; }, "trust-folder",
       "Trust Notes"},
      {"first read", K::folderRead, [](auto& r) { r.folder = "Notes"; }, "trust-folder", "Trust this folder"},
      {"install", K::installApp, none, "deny", "Cancel"},
      {"install", K::installApp, none, "installMine", "I made this"},
      {"service install", K::installApp, [](auto& r) { r.service = true; }, "install", "Install Service"},
      {"typed service install", K::installApp,
       [](auto& r) {
         r.service = true;
         r.typed = true;
       },
       "deny", "Don't Trust"},
      {"service install that only claims", K::installApp,
       [](auto& r) {
         r.service = true;
         r.answers = {"deny", "installMine"};
       },
       "installMine", "This File Is Mine"},
      {"unpinned, fixable", K::appUnpinned, [](auto& r) { r.answers = {"deny", "fix-scripts"}; }, "deny", "Not Now"},
      {"unpinned, not fixable", K::appUnpinned, [](auto& r) { r.answers = {"deny", "fix"}; }, "deny", "OK"},
      {"unpinned, copying", K::appUnpinned,
       [](auto& r) {
         r.answers = {"deny", "fix-scripts"};
         r.fixes = {{.src = "a.js", .action = "pin"}, {.src = "b.js", .action = "copy"}};
       },
       "fix-scripts", "Copy Into File"},
      {"unpinned, pinning", K::appUnpinned, [](auto& r) { r.answers = {"fix-scripts"}; }, "fix-scripts",
       "Pin These Scripts"},
      {"unknown file", K::unknownDocument, none, "deny-document", "Don't allow"},
      {"unknown file", K::unknownDocument, none, "claim-document", "This File Is Mine"},
      {"a key no rule knows", K::aiTools, none, "ask-later", "ask-later"},
  };
  for (const Case& c : cases) {
    ProgramRequest r = Req(c.kind);
    c.set(r);
    if (r.answers.empty()) r.answers = {c.key};
    auto got = choice(c.key, r, false);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->title, c.title) << c.what << " / " << c.key;
    EXPECT_EQ(got->answer, c.key);
    EXPECT_EQ(got->look, c.kind == K::found ? Look::large : Look::plain) << c.what;
  }
}

TEST(RequestControls, AnswersOffersAndOptions) {
  ProgramRequest read = Req(K::folderRead, {"deny"});
  read.path = "~/Documents";
  EXPECT_EQ(answers(read, true), (Strings{"deny", "allow-once"}));
  EXPECT_EQ(answers(read, false), (Strings{"deny"}));
  EXPECT_FALSE(choice("trust-folder", read, true));
  read.path = "~/Documents/Notes";
  EXPECT_EQ(answers(read, true), (Strings{"deny", "allow-once", "trust-folder"}));

  ProgramRequest install = Req(K::installApp);
  EXPECT_EQ(answers(install, true), (Strings{"deny", "install"}));
  install.origin = "unknown";
  EXPECT_EQ(answers(install, true), (Strings{"deny", "install", "installMine"}));

  // The core's own list: exact keys, unknown ones kept.
  ProgramRequest found = Req(K::found, {"deny", "allow-all-trusted", "later", "allow-document"});
  EXPECT_TRUE(offers("later", found, false));
  EXPECT_FALSE(offers("Allow-document", found, false));
  EXPECT_EQ(options(found, false), (Strings{"allow-document", "allow-all-trusted"}));
  EXPECT_TRUE(showsAllTrusted(found, false));
  found.document = "/home/ann/Notes/plan.html";
  EXPECT_EQ(optionTitle("allow-document", found), "Only plan.html");
  EXPECT_EQ(optionTitle("allow-all-trusted", found), "All HTML files in my trusted folders");
  EXPECT_EQ(options(Req(K::noFile, {"deny", "choose-file"}), false), Strings{});

  ProgramRequest power = Req(K::appPower, {"deny", "allow"});
  EXPECT_FALSE(showsFollowCheckbox(power, false));
  EXPECT_EQ(allowAnswer(true, power, false), "allow");
  EXPECT_TRUE(showsFollowCheckbox(power, true));
  EXPECT_EQ(allowAnswer(true, power, true), "allow-follow");
  EXPECT_EQ(allowAnswer(false, power, true), "allow");
  // The core's own offer of fixing decides, never the sample table.
  ProgramRequest unpinned = Req(K::appUnpinned, {"deny"});
  EXPECT_TRUE(offers("fix-scripts", unpinned, true));
  EXPECT_FALSE(offersFixScripts(unpinned));
}

TEST(RequestControls, ThePhraseIsExactInsideTrimmedEnds) {
  const std::pair<std::string, bool> cases[] = {
      {" R HRINYKUJCK\n", true},
      {"R HRINYKUJCK", true},
      {"\u00A0\tR HRINYKUJCK\r\n\u3000", true},
      {"r hrinykujck", false},
      {"R  HRINYKUJCK", false},
      {"R HRINYKUJCK.", false},
      {"R HRINYKUJCK \xff", false},
      {"", false},
  };
  for (const auto& [typed, ok] : cases) EXPECT_EQ(phraseOK(typed), ok) << typed;
}

TEST(RequestControls, FlagsOfTheQuestion) {
  ProgramRequest claim = Req(K::installApp, {"deny", "installMine"});
  EXPECT_FALSE(isServiceInstallClaim(claim));  // no service
  claim.service = true;
  EXPECT_TRUE(isServiceInstall(claim));
  EXPECT_TRUE(isServiceInstallClaim(claim));
  claim.answers.push_back("install");
  EXPECT_FALSE(isServiceInstallClaim(claim));
  claim.typed = true;
  EXPECT_TRUE(isServiceInstallClaim(claim));
  EXPECT_TRUE(needsPhrase(claim));
  EXPECT_FALSE(needsPhrase(Req(K::appFullAccess)));

  ProgramRequest keep = Req(K::appPower);
  keep.action = "keep-running";
  EXPECT_TRUE(isKeepRunning(keep));
  EXPECT_FALSE(isKeepRunning(Req(K::appPower)));
  EXPECT_TRUE(showsKeptTargetPower(""));
  EXPECT_TRUE(showsKeptTargetPower("files-keep"));
  EXPECT_FALSE(showsKeptTargetPower("files"));

  ProgramRequest fixed = Req(K::appUnpinned);
  EXPECT_TRUE(fixes(fixed).empty());
  EXPECT_EQ(fixAction(fixed), "pin");
  fixed.fixes = {{.src = "https://cdn.example/a.js\u202E", .action = "cannot", .why = "gone\n"}};
  EXPECT_EQ(fixes(fixed), (std::vector<model::ScriptFix>{
                              {.src = "https://cdn.example/a.js", .action = "cannot", .why = "gone\n"}}));
}

TEST(RequestControls, IdentityKeysOnIdAndRevision) {
  ProgramRequest a = Req(K::appPower);
  ProgramRequest b = a;
  b.revision = 5;
  ProgramRequest c = a;
  c.detail = "other text, same question";
  std::unordered_set<RequestIdentity, RequestIdentity::Hash> seen{RequestIdentity(a)};
  EXPECT_FALSE(seen.contains(RequestIdentity(b)));
  EXPECT_TRUE(seen.contains(RequestIdentity(c)));
}

TEST(RequestTexts, NamesFromPathsAndDetails) {
  struct Case {
    std::string document, path, program, detail;
    std::string documentName, fileName, callerName, appName;
  };
  const Case cases[] = {
      {"", "", "", "", "", "", "", "HTML file app"},
      {"~/a/plan.html", "/x/y/", "p", "Board\n", "plan.html", "y", "plan.html", "Board"},
      {"notes.html", "", "ai-edit", "", "notes.html", "ai-edit", "notes.html", "notes.html"},
      {"", "/x/run\u200B.sh", "p", "", "", "run.sh", "run.sh", "HTML file app"},
      {"~/dir/", "/", "", "", "dir", "/", "dir", "dir"},
  };
  for (const Case& c : cases) {
    ProgramRequest r = Req(K::found);
    r.document = c.document;
    r.path = c.path;
    r.program = c.program;
    r.detail = c.detail;
    EXPECT_EQ(documentName(r), c.documentName) << c.document;
    EXPECT_EQ(fileName(r), c.fileName) << c.path;
    EXPECT_EQ(callerName(r), c.callerName) << c.document;
    EXPECT_EQ(appName(r), c.appName) << c.detail;
  }
}

TEST(RequestTexts, SentencesOfTheQuestion) {
  ProgramRequest unknown = Req(K::unknownDocument);
  const std::pair<std::string, std::string> reasons[] = {
      {"downloaded", "This file was downloaded from the internet."},
      {"download", "This file was downloaded from the internet."},
      {"broken-signature", "This file's signature does not match its code."},
      {"unreadable", "Fernwick has no record of where this file came from."},
  };
  for (const auto& [detail, text] : reasons) {
    unknown.detail = detail;
    EXPECT_EQ(unknownReason(unknown), text) << detail;
  }
  unknown.folder = "Drafts";
  EXPECT_EQ(unknownFolder(unknown, "/home/ann"), "Drafts");
  unknown.path = "/home/ann/Drafts";
  EXPECT_EQ(unknownFolder(unknown, "/home/ann/"), "~/Drafts");
  unknown.path = "/home/annex/Drafts";
  EXPECT_EQ(unknownFolder(unknown, "/home/ann"), "/home/annex/Drafts");
  unknown.path = "/home/ann";
  EXPECT_EQ(unknownFolder(unknown, "/home/ann"), "~");

  ProgramRequest team = Req(K::teamDocument);
  EXPECT_EQ(teamNote(team), "Team HTML files always ask one at a time.");
  team.detail = "team";
  EXPECT_EQ(teamNote(team), "This page's code changed since you last allowed it.");

  ProgramRequest full = Req(K::appFullAccess);
  full.detail = "Board";
  full.action = "rm -rf build\n";
  EXPECT_EQ(fullAccessTitle(full),
            "Allow Board to run commands and change files on this computer? It's trying to run: rm -rf build");
  full.action = "write";
  full.target = "~/out.txt";
  EXPECT_EQ(fullAccessTitle(full),
            "Allow Board to run commands and change files on this computer? It's trying to write: ~/out.txt");
  EXPECT_EQ(fullAccessWarning(full),
            "Board wasn't made on this computer. Full access lets it run any command and read, change or delete any "
            "file you can reach.");
  full.owner = "yours";
  EXPECT_EQ(fullAccessWarning(full),
            "Full access lets Board run any command and read, change or delete any file you can reach.");

  ProgramRequest unpinned = Req(K::appUnpinned, {"deny", "fix-scripts"});
  unpinned.detail = "Board";
  EXPECT_EQ(unpinnedTitle(unpinned),
            "Board can't have full access because this HTML file loads outside scripts without a fixed hash. Ask the "
            "author to pin each script with a hash or copy it into the file.");
  unpinned.origin = "mine";
  EXPECT_EQ(unpinnedTitle(unpinned),
            "Board can't have full access yet because this HTML file loads outside scripts without a fixed hash. "
            "Fernwick can update your file now and keep the previous version in history.");

  ProgramRequest caller = Req(K::serviceCaller);
  caller.path = "/home/ann/board.html";
  caller.serviceName = "Mail\u202E";
  caller.serviceSummary = "sends your mail.";
  EXPECT_EQ(serviceCallerBody(caller),
            "board.html wants to use your \u201cMail\u201d background service (sends your mail). Fernwick remembers "
            "your choice, and you can change it anytime in Settings \u203a Apps.");
}

}  // namespace
}  // namespace fernwick::app::controls::RequestControls
