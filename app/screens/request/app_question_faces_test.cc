#include "app/screens/request/app_question_faces.h"

#include <QVariantList>

#include <gtest/gtest.h>

#include "app/screens/request/request_face_testing.h"

namespace fernwick::app::screens {
namespace {

using model::ProgramRequest;
using testing::BodyFaceOf;
using K = ProgramRequest::Kind;

ProgramRequest asking(K kind, std::vector<std::string> answers) {
  ProgramRequest out;
  out.id = "r1";
  out.kind = kind;
  out.document = "/h/u/w/focus.fernwick";
  out.folder = "~/w";
  out.detail = "Focus\u200b Timer";
  out.revision = 1;
  out.answers = std::move(answers);
  return out;
}

// "title" or "title -> sends/followSends" or "title (phrase)" per button.
QStringList buttonsOf(const QVariantMap& face) {
  QStringList out;
  for (const QVariant& v : face.value("buttons").toList()) {
    const QVariantMap b = v.toMap();
    QString line = b.value("title").toString();
    if (b.contains("sends")) line += " -> " + b.value("sends").toString() + "/" + b.value("followSends").toString();
    if (b.value("phrase").toBool()) line += " (phrase)";
    out << line;
  }
  return out;
}

TEST(AppQuestionFaces, EachKindHasItsContentTitleTextsAndOnlyTheOfferedAnswers) {
  ProgramRequest power = asking(K::appPower, {"deny", "never", "allow", "allow-follow"});
  power.power = "files-keep";
  power.target = "Notes";
  power.loads = std::vector<std::string>{"cdn.example.net", " "};
  ProgramRequest shortcut = asking(K::appPower, {"deny", "allow"});
  shortcut.power = "shortcuts";
  shortcut.target = "Ctrl+Shift+K";
  ProgramRequest change = asking(K::appCodeChange, {"deny", "allow"});
  change.typed = true;
  change.addresses = std::vector<std::string>{"api.example.net"};
  change.codeChange = model::CodeChange{.scripts = 2, .handlers = 1, .diff = {"-\tx = 1;\u202e", "+ x = 2;"},
                                        .diffCut = true, .held = {"files", "notifications"}};
  ProgramRequest full = asking(K::appFullAccess, {"deny", "allow", "allow-follow"});
  full.typed = true;
  full.owner = "elsewhere";
  full.action = "read";
  full.target = "/h/u/notes.txt";
  ProgramRequest pinned = asking(K::appUnpinned, {"deny"});
  pinned.origin = "elsewhere";
  pinned.fixes = std::vector<model::ScriptFix>{
      {.src = "http://x.example/a.js\u2066", .action = "cannot", .why = "http"},
      {.src = "https://c.example/b.js", .action = "pin", .noVersion = true}};
  ProgramRequest fixable = asking(K::appUnpinned, {"deny", "fix-scripts"});
  fixable.origin = "mine";
  fixable.fixes = std::vector<model::ScriptFix>{{.src = "https://c.example/b.js", .action = "copy"}};
  ProgramRequest install = asking(K::installApp, {"deny", "install", "installMine"});
  install.owner = "elsewhere";
  ProgramRequest service = asking(K::installApp, {"deny", "install"});
  service.service = true;
  service.serviceName = "local-search";
  service.serviceOps = std::vector<std::string>{"search", "index"};
  service.replaceService = "Old Search";
  service.owner = "yours";
  ProgramRequest claim = asking(K::installApp, {"deny", "installMine"});
  claim.service = true;
  claim.typed = true;
  claim.origin = "unknown";
  ProgramRequest caller = asking(K::serviceCaller, {"deny", "allow-folder"});
  caller.serviceName = "local-search";
  caller.serviceSummary = "Find your notes.";
  caller.serviceWarning = "This service has full access.";

  struct Case {
    const char* name;
    ProgramRequest r;
    QString content, title, lead, note, warning;
    QStringList lines, buttons;
    bool follow, phrase;
  };
  const std::vector<Case> cases = {
      {"a kept file, from an outside site", power, "AppPowerContent", "Let Focus Timer keep using Notes?",
       "Next time you open Focus Timer, it can use Notes again without asking. You can remove it anytime in "
       "Settings \u203a Apps.",
       "This app runs code from an outside site that would get the same access: cdn.example.net.", "", {},
       {"Not Now", "Never for This App", "Allow -> allow/allow-follow"}, true, false},
      {"a shortcut without never or follow", shortcut, "AppPowerContent",
       "Let Focus Timer use the shortcut Ctrl+Shift+K?",
       "Pressing Ctrl+Shift+K triggers Focus Timer even when another app is in front. You can remove this shortcut "
       "anytime in Settings \u203a Apps.",
       "", "", {}, {"Not Now", "Allow -> allow/allow"}, false, false},
      {"changed code typed again", change, "AppCodeChangeContent",
       "The code in Focus Timer changed since you last allowed it. Keep its access?", "", "", "",
       {"2 scripts and 1 event handler changed.", "This answer covers: picked folders and files, notifications.",
        "The new code also reaches: api.example.net"},
       {"Not Now", "Allow -> allow/allow (phrase)"}, false, true},
      {"full access typed, from elsewhere", full, "AppFullAccessContent",
       "Allow Focus Timer to run commands and change files on this computer? It's trying to read: /h/u/notes.txt", "",
       "A command can also make changes on your computer that stay after the app stops, and can change Fernwick's "
       "own settings.",
       "Focus Timer wasn't made on this computer. Full access lets it run any command and read, change or delete any "
       "file you can reach.",
       {}, {"Keep Limited", "Allow Full Access -> allow/allow-follow (phrase)"}, true, true},
      {"scripts of someone else's file: OK only", pinned, "AppUnpinnedContent",
       "Focus Timer can't have full access because this HTML file loads outside scripts without a fixed hash. Ask the "
       "author to pin each script with a hash or copy it into the file.",
       "", "", "", {}, {"OK"}, false, false},
      {"the person's own file, fixed by copying", fixable, "AppUnpinnedContent",
       "Focus Timer can't have full access yet because this HTML file loads outside scripts without a fixed hash. "
       "Fernwick can update your file now and keep the previous version in history.",
       "", "", "", {}, {"Not Now", "Copy Into File"}, false, false},
      {"an app from elsewhere", install, "InstallAppContent", "Install Focus Timer as an app?",
       "It opens in its own window and saves to focus.fernwick. It goes in your applications menu.", "", "",
       {"From elsewhere", "It can't reach any websites."}, {"Cancel", "Install", "I made this"}, false, false},
      {"a service that replaces another", service, "InstallAppContent", "Install Focus Timer as a background service?",
       "Focus Timer provides \u201clocal-search\u201d in the background when HTML files you allow call it. It adds no "
       "app icon or window, and double-clicking the HTML file still opens it as usual.",
       "", "", {"Yours"}, {"Cancel", "Install Service"}, false, false},
      {"a downloaded service claimed by typing", claim, "InstallAppContent",
       "Trust Focus Timer as a background service?",
       "Downloaded HTML files can't run as background services unless you made this file or checked its code "
       "yourself. Review its code and type R HRINYKUJCK to mark this HTML file as yours and install it.",
       "", "", {"From outside this computer"}, {"Don't Trust", "This File Is Mine (phrase)"}, false, true},
      {"a caller of a service with full access", caller, "ServiceCallerContent",
       "Let focus.fernwick use \u201clocal-search\u201d?",
       "focus.fernwick wants to use your \u201clocal-search\u201d background service (Find your notes). Fernwick "
       "remembers your choice, and you can change it anytime in Settings \u203a Apps.",
       "", "This service has full access.", {}, {"Don't Allow", "Allow for Folder ~/w"}, false, false},
  };
  for (const Case& c : cases) {
    const QVariantMap face = BodyFaceOf(c.r);
    EXPECT_EQ(face.value("content").toString(), c.content) << c.name;
    EXPECT_EQ(face.value("title").toString(), c.title) << c.name;
    EXPECT_EQ(face.value("lead").toString(), c.lead) << c.name;
    EXPECT_EQ(face.value("note").toString(), c.note) << c.name;
    EXPECT_EQ(face.value("warning").toString(), c.warning) << c.name;
    EXPECT_EQ(face.value("lines").toStringList(), c.lines) << c.name;
    EXPECT_EQ(buttonsOf(face), c.buttons) << c.name;
    EXPECT_EQ(face.value("follow").toBool(), c.follow) << c.name;
    EXPECT_EQ(face.value("phrase").toBool(), c.phrase) << c.name;
  }
}

TEST(AppQuestionFaces, TheKeptCardTheDiffTheFixesAndAServicesOperations) {
  ProgramRequest power = asking(K::appPower, {"deny"});
  power.power = "files-keep";
  power.target = "Notes\u202e";
  const QVariantMap card = BodyFaceOf(power).value("card").toMap();
  EXPECT_EQ(card.value("tint").toString(), "amber");
  EXPECT_EQ(card.value("symbol").toString(), "folder");
  EXPECT_EQ(card.value("title").toString(), "Notes");
  EXPECT_EQ(card.value("path").toString(), "");
  power.power = "notifications";  // a small power keeps nothing
  EXPECT_FALSE(BodyFaceOf(power).value("card").isValid());

  ProgramRequest change = asking(K::appCodeChange, {"deny", "allow"});
  change.codeChange = model::CodeChange{.diff = {"-\tx = 1;\u202e", "+ x = 2;"}, .diffCut = true};
  const QVariantMap diff = BodyFaceOf(change).value("diff").toMap();
  EXPECT_EQ(diff.value("lines").toStringList(), (QStringList{"-    x = 1;", "+ x = 2;"}));
  EXPECT_TRUE(diff.value("cut").toBool());
  EXPECT_FALSE(diff.value("noBefore").toBool());
  change.codeChange = model::CodeChange{.noBefore = true};
  EXPECT_TRUE(BodyFaceOf(change).value("diff").toMap().value("noBefore").toBool());
  EXPECT_EQ(BodyFaceOf(change).value("lines").toStringList(), QStringList{});

  ProgramRequest pinned = asking(K::appUnpinned, {"deny"});
  pinned.fixes = std::vector<model::ScriptFix>{
      {.src = "http://x.example/a.js\u2066", .action = "cannot", .why = "http"},
      {.src = "https://c.example/b.js", .action = "pin", .noVersion = true}};
  const QVariantList fixes = BodyFaceOf(pinned).value("fixes").toList();
  ASSERT_EQ(fixes.size(), 2);
  EXPECT_EQ(fixes[0].toMap().value("src").toString(), "http://x.example/a.js");
  EXPECT_EQ(fixes[0].toMap().value("status").toString(), "Can't fix here: address isn't https");
  EXPECT_EQ(fixes[0].toMap().value("warning").toString(), "");
  EXPECT_EQ(fixes[1].toMap().value("status").toString(), "Will be pinned with its hash");
  EXPECT_EQ(fixes[1].toMap().value("warning").toString(),
            "If this script changes later, it will stop loading until you pin it again.");

  ProgramRequest service = asking(K::installApp, {"deny", "install"});
  service.service = true;
  service.serviceName = "local-search";
  service.serviceOps = std::vector<std::string>{"search", "", "index\u200f"};
  service.replaceService = "Old Search";
  const QVariantMap face = BodyFaceOf(service);
  EXPECT_EQ(face.value("ops").toStringList(), (QStringList{"search", "index"}));
  EXPECT_EQ(face.value("replaceNote").toString(),
            "Installing replaces Old Search, which currently provides \u201clocal-search\u201d.");
  service.service = false;  // an app lists no operations
  EXPECT_FALSE(BodyFaceOf(service).contains("ops"));
}

TEST(AppQuestionFaces, TheSampleTableOffersItsAnswersButNeverAFixTheCoreDidNotOffer) {
  ProgramRequest pinned = asking(K::appUnpinned, {"deny"});
  pinned.origin = "mine";
  EXPECT_EQ(buttonsOf(BodyFaceOf(pinned, true)), QStringList{"OK"});
  ProgramRequest caller = asking(K::serviceCaller, {});
  EXPECT_EQ(buttonsOf(BodyFaceOf(caller, true)),
            (QStringList{"Don't Allow", "Never", "Allow This HTML File", "Allow for Folder ~/w"}));
  EXPECT_EQ(buttonsOf(BodyFaceOf(caller)), QStringList{});
  // Another kind is not made here.
  QVariantMap out;
  EXPECT_FALSE(FillAppQuestionFace(out, asking(K::folderRead, {"deny"}), false));
  EXPECT_TRUE(out.isEmpty());
}

}  // namespace
}  // namespace fernwick::app::screens
