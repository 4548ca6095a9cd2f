// The data-loss card in headless chromium against the running program
// (tests/guardroutes/drive_card.mjs).
#include <gtest/gtest.h>

#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/guardroutes/todo_page.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

class CardInBrowser : public OpenedPage {};

TEST_F(CardInBrowser, RestoreReloadsWithTheDataAndAResolvedEventIsToldInTheCard) {
  Start(Todos(12));
  ASSERT_EQ(Save(Todos(12), "Save-Trigger: user\r\n").status, 200);
  ASSERT_EQ(Save(Todos(2), "Save-Trigger: user\r\n").status, 200);
  json::Value seen =
      RunDriver(std::string(GUARDROUTES_DIR) + "/drive_card.mjs", {url, doc, Todos(2)}, std::chrono::seconds(180));
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  // A step that failed in the browser ends the drive with "error" and
  // leaves the later keys out.
  ASSERT_EQ(s.Find("error"), nullptr) << json::WriteScript(seen);
  for (const char* key : {"card", "cardAfterRestore", "diskAfterRestore", "resave", "cardAfterDismiss", "message",
                          "messageAgain"}) {
    ASSERT_NE(s.Find(key), nullptr) << key << ": " << json::WriteScript(seen);
  }
  const json::Object& c = s.Find("card")->object();
  EXPECT_EQ(c.Find("title")->string(), "Some saved data was removed");
  EXPECT_EQ(c.Find("text")->string(), "Some saved data was removed A save from this page removed 10 items.");
  ASSERT_EQ(c.Find("buttons")->array().size(), 3u) << json::WriteScript(seen);
  EXPECT_EQ(c.Find("buttons")->array()[0].string(), "Restore");
  EXPECT_EQ(c.Find("buttons")->array()[1].string(), "Undo the change");  // the guard kept the whole file
  EXPECT_EQ(c.Find("buttons")->array()[2].string(), "Keep as is");
  EXPECT_FALSE(s.Find("cardAfterRestore")->bool_value());
  const std::string disk = s.Find("diskAfterRestore")->string();
  for (int i = 1; i <= 12; ++i) EXPECT_NE(disk.find(">todo " + std::to_string(i) + "<"), std::string::npos) << disk;
  EXPECT_EQ(s.Find("resave")->number().value(), 200);
  EXPECT_FALSE(s.Find("cardAfterDismiss")->bool_value());
  EXPECT_EQ(s.Find("message")->string(), "There is no pending data-loss event for this HTML file.");
  EXPECT_EQ(s.Find("messageAgain")->string(), "There is no pending data-loss event for this HTML file.");
}

}  // namespace
}  // namespace fernwick::testing
