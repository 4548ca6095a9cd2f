#include "app/apphost/words.h"

#include <gtest/gtest.h>

namespace fernwick::apphost {
namespace {

TEST(Words, RefusalsByExactCode) {
  struct Case {
    std::string code, message, detail;
  } cases[] = {
      {"missing", "Notes can't find its HTML file",
       "It was at /d/n.html. Choose Locate File… if it moved, or uninstall the app if the file is gone for good."},
      {"untrusted", "Notes isn't an app Fernwick installed", "Install it again from the HTML file's menu."},
      {"otherAccount", "Notes belongs to another account on this computer",
       "Only the account that installed it can open it. To use it here, open the HTML file in Fernwick and install "
       "it from your own account."},
      {"Missing", "Notes can't open", "Fernwick couldn't open the HTML file. Try again, or open it from Fernwick."},
  };
  for (const auto& c : cases) {
    Alert a = Refusal(c.code, "Notes", "/d/n.html");
    EXPECT_EQ(a.message, c.message) << c.code;
    EXPECT_EQ(a.detail, c.detail) << c.code;
  }
  EXPECT_EQ(Refusal("missing", "", "").detail.substr(0, 12), "It was at . ");
  EXPECT_EQ(LoaderTooOld("").message, "App needs to be set up again");
  EXPECT_EQ(LoaderTooOld("Notes").detail, "Open Fernwick, which updates Notes, then open Notes again.");
}

TEST(Words, AskOpenLeadCleansAndCutsTheAddress) {
  const std::string lead = "N wants to open ", tail = " in your default browser.";
  std::string a200(200, 'a');
  EXPECT_EQ(AskOpenLead("N", a200), lead + a200 + tail);
  EXPECT_EQ(AskOpenLead("N", a200 + "b"), lead + a200 + "…" + tail);
  EXPECT_EQ(AskOpenLead("N", "http://x\u202e.y/\x07z"), lead + "http://x.y/z" + tail);
  EXPECT_EQ(KeepPanel("N", true), "N keeps access to this folder until you remove it in Settings.");
}

}  // namespace
}  // namespace fernwick::apphost
