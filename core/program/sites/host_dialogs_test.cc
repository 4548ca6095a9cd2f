#include "core/program/sites/host_dialogs.h"

#include "core/program/trusted/trust_test_fixture.h"

namespace fernwick::flows {
namespace {

using DialogsUnderTheApp = testing::TrustApp;

// Under the desktop app the core shows no dialog of its own: each kind
// answers no at once and says so in one line naming the kind.
TEST_F(DialogsUnderTheApp, EveryKindAnswersNoAndLogsIt) {
  a.shell = true;
  auto yes = ConfirmWithButtons(a, "Fernwick", "Trust this folder?", "Trust folder");
  ASSERT_TRUE(yes);
  EXPECT_FALSE(*yes);
  auto change = ConfirmChange(a, "Fernwick", "Change the port?", "Change");
  ASSERT_TRUE(change);
  EXPECT_FALSE(*change);
  auto folder = SelectFolder(a, "Choose a folder");
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder->chosen);
  EXPECT_TRUE(folder->path.empty());
  auto secret = PromptSecret(a, "Fernwick", "Your sync key");
  ASSERT_TRUE(secret);
  EXPECT_FALSE(secret->given);
  EXPECT_TRUE(secret->text.empty());
  for (const char* kind : {"confirm", "confirm-change", "select-folder", "prompt-secret"}) {
    EXPECT_EQ(LoggedCount(fmt::format("No {} dialog when the desktop app runs this host; the answer is no", kind)), 1)
        << kind;
  }
}

}  // namespace
}  // namespace fernwick::flows
