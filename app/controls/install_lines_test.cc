#include "app/controls/install_lines.h"

#include <gtest/gtest.h>

namespace fernwick::app::controls {
namespace {

using model::AIFinding;
using model::AIRead;
using model::ProgramRequest;
using Lines = std::vector<std::string>;

constexpr const char* kElsewhereClose =
    "Notifications, copying to the clipboard, tray items and staying on top work right away. Shortcuts, "
    "reading the clipboard, Ask AI and full access ask first.";
constexpr const char* kOwnClose = "Your app can use these right away, except full access, which asks first.";

ProgramRequest Install(std::optional<std::string> owner, std::optional<std::string> origin = std::nullopt) {
  ProgramRequest r;
  r.id = "q1";
  r.kind = ProgramRequest::Kind::installApp;
  r.owner = std::move(owner);
  r.origin = std::move(origin);
  return r;
}

TEST(InstallLines, OwnerReachAndWhatItMayAskFor) {
  ProgramRequest yours = Install("yours");
  yours.addresses = Lines{"api.example.com"};
  yours.aiRead = AIRead{.state = "running"};
  yours.mayAskFor = Lines{"files", "notifications"};
  EXPECT_EQ(AppsControls::installLines(yours),
            (Lines{"Yours", "May ask for: read and change files and folders you choose",
                   "May ask for: show notifications", kOwnClose}));

  ProgramRequest elsewhere = Install("elsewhere");
  EXPECT_EQ(AppsControls::installLines(elsewhere), (Lines{"From elsewhere", "It can't reach any websites."}));
  elsewhere.addresses = Lines{"api.example.com", " \u202e", "cdn.example.com\n"};
  elsewhere.clipboardBackground = true;
  elsewhere.mayAskFor = Lines{"ai", "teleport", "full-access"};
  EXPECT_EQ(AppsControls::installLines(elsewhere),
            (Lines{"From elsewhere", "It can reach only these sites: api.example.com, cdn.example.com",
                   "Can read your clipboard in the background while open.", "May ask for: use Ask AI",
                   "May ask for: run commands and change files", kElsewhereClose}));

  // No owner and no origin: from elsewhere for the closing line, but no
  // owner or reach line.
  ProgramRequest nobody = Install(std::nullopt);
  nobody.addresses = Lines{"x.example"};
  nobody.mayAskFor = Lines{"clipboard"};
  EXPECT_EQ(AppsControls::installLines(nobody), (Lines{"May ask for: use the clipboard", kElsewhereClose}));
  EXPECT_TRUE(AppsControls::installFromElsewhere(nobody));
  EXPECT_FALSE(AppsControls::installFromElsewhere(Install(std::nullopt, "mine")));
  EXPECT_FALSE(AppsControls::installFromElsewhere(Install("", "mine")));
  EXPECT_TRUE(AppsControls::installFromElsewhere(Install("", "team")));
  EXPECT_FALSE(AppsControls::installFromElsewhere(Install("yours", "unknown")));
  EXPECT_EQ(AppsControls::installOwnerLine(Install(std::nullopt, "unknown")), "From outside this computer");
  EXPECT_EQ(AppsControls::installReachLine(Install(std::nullopt, "unknown")), std::nullopt);

  // Nothing it may ask for, or only powers without a line: no closing line.
  ProgramRequest quiet = Install("yours");
  quiet.mayAskFor = Lines{"teleport"};
  EXPECT_EQ(AppsControls::installLines(quiet), Lines{"Yours"});
  quiet.mayAskFor = Lines{};
  EXPECT_EQ(AppsControls::installLines(quiet), Lines{"Yours"});
}

TEST(InstallLines, WhatTheAIReadSays) {
  struct Case {
    const char* what;
    AIRead read;
    Lines want;
  };
  const Case cases[] = {
      {"running without an engine",
       {.state = "running"},
       {"your AI tool is reading this HTML file now. Anything it finds will show here, and you do not have to wait "
        "to choose."}},
      {"no tool",
       {.state = "failed", .reason = "noTool", .engine = "Codex"},
       {"The AI read did not run because no AI tool (Claude Code, Codex or Gemini) was found on this computer. "
        "Install one and sign in to use it."}},
      {"too large",
       {.state = "failed", .reason = "tooLarge"},
       {"This HTML file is too large for the AI read, so it was not read."}},
      {"failed otherwise",
       {.state = "failed", .engine = "Codex"},
       {"The AI read by Codex did not finish (it may be signed out, offline or too slow), so there are no notes "
        "about this HTML file."}},
      {"done with findings",
       {.state = "done",
        .engine = "Claude Code",
        .findings = std::vector<AIFinding>{{"sendsData", "evil.example", 12},
                                           {"sings", "x", 1},
                                           {"loadsCode", "cdn.example\u202e", 40},
                                           {"tracks", "t.example", 3},
                                           {"runsCommands", "c2.example", 7}}},
       {"Claude Code found these items and Fernwick checked them in the HTML file. Weigh this advice before you "
        "choose:",
        "This HTML file may send what you type or open to evil.example, on line 12.",
        "This HTML file may load code from cdn.example while it runs, so what it does can change after install, on "
        "line 40.",
        "This HTML file may tell t.example when and how you use it, on line 3.",
        "This HTML file may take commands from c2.example and run them on this computer, on line 7."}},
      {"done, findings without lines",
       {.state = "done", .engine = "Codex", .findings = std::vector<AIFinding>{{"sings", "x", 1}}},
       {"Codex read this HTML file and found none of the problems it looks for. This does not mean the HTML file is "
        "safe."}},
      {"done without findings",
       {.state = "done"},
       {"your AI tool read this HTML file and found none of the problems it looks for. This does not mean the HTML "
        "file is safe."}},
      {"another state", {.state = "queued"}, {}},
  };
  for (const Case& c : cases) {
    ProgramRequest r = Install("elsewhere");
    r.aiRead = c.read;
    EXPECT_EQ(AppsControls::aiReadLines(r), c.want) << c.what;
    r.owner = "yours";
    EXPECT_TRUE(AppsControls::aiReadLines(r).empty()) << c.what;
    r.owner = std::nullopt;  // an owner that is not "elsewhere" gets no read lines
    r.origin = "unknown";
    EXPECT_TRUE(AppsControls::aiReadLines(r).empty()) << c.what;
  }
  EXPECT_TRUE(AppsControls::aiReadLines(Install("elsewhere")).empty());

  // The read's lines come after the owner and reach lines.
  ProgramRequest r = Install("elsewhere");
  r.aiRead = AIRead{.state = "failed", .reason = "tooLarge"};
  EXPECT_EQ(AppsControls::installLines(r), (Lines{"From elsewhere", "It can't reach any websites.",
                                                  "This HTML file is too large for the AI read, so it was not read."}));
}

TEST(InstallLines, CodeChangeReachAndButtons) {
  ProgramRequest change;
  change.kind = ProgramRequest::Kind::appCodeChange;
  EXPECT_EQ(AppsControls::codeChangeReachLine(change), std::nullopt);
  change.addresses = Lines{"\n"};
  EXPECT_EQ(AppsControls::codeChangeReachLine(change), std::nullopt);
  change.addresses = Lines{"a.example", "b.example"};
  EXPECT_EQ(AppsControls::codeChangeReachLine(change), "The new code also reaches: a.example, b.example");

  auto keys = [](const std::vector<RequestChoice>& choices) {
    Lines out;
    for (const RequestChoice& c : choices) {
      EXPECT_EQ(c.look, RequestChoice::Look::plain);
      out.push_back(c.answer);
    }
    return out;
  };
  EXPECT_EQ(keys(AppsControls::installChoices(Install("elsewhere"), true)), (Lines{"deny", "install", "installMine"}));
  EXPECT_EQ(keys(AppsControls::installChoices(Install(std::nullopt, "unknown"), true)),
            (Lines{"deny", "install", "installMine"}));
  EXPECT_EQ(keys(AppsControls::installChoices(Install("yours"), true)), (Lines{"deny", "install"}));
  // Off the sample, the core's own answers in this order.
  ProgramRequest offered = Install("yours");
  offered.answers = {"installMine", "later", "deny"};
  const std::vector<RequestChoice> choices = AppsControls::installChoices(offered, false);
  EXPECT_EQ(keys(choices), (Lines{"deny", "installMine"}));
  EXPECT_EQ(choices[0], *RequestControls::choice("deny", offered, false));
  EXPECT_TRUE(AppsControls::installChoices(Install("yours"), false).empty());
}

}  // namespace
}  // namespace fernwick::app::controls
