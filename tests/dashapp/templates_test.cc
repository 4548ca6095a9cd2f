// The carried single-file templates on the page runtime, served by the
// running program: each is used in headless chromium as a person would, and
// what it keeps is read back from the file on disk.
#include <gtest/gtest.h>

#include "core/shell/webapp/carried.h"
#include "core/shell/webapp/catalogue.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

class TemplateInBrowser : public OpenedPage {
 protected:
  json::Value Use(const std::string& id) {
    const dashapp::FileMap& files = dashapp::TemplateFiles();
    auto it = files.find(id + ".html");
    if (it == files.end()) {
      ADD_FAILURE() << id << ".html is not carried";
      return json::Value();
    }
    Start(std::string(it->second));
    json::Value seen = RunDriver(std::string(DASHAPP_TESTS_DIR) + "/drive_template.mjs", {url, id}, std::chrono::seconds(120));
    EXPECT_TRUE(seen.IsObject());
    if (seen.IsObject()) {
      EXPECT_EQ(seen.object().Find("flush")->string(), "ok");
    }
    return seen;
  }
  static std::string Shown(const json::Value& seen) {
    const json::Value* v = seen.IsObject() ? seen.object().Find("shown") : nullptr;
    return v && v->IsString() ? v->string() : "";
  }
};

TEST_F(TemplateInBrowser, BlankKeepsWhatIsTyped) {
  json::Value seen = Use("blank");
  EXPECT_EQ(Shown(seen), "Typed into a blank page");
  const std::string disk = OnDisk();
  EXPECT_NE(disk.find(">Typed into a blank page</main>"), std::string::npos) << disk;
}

TEST_F(TemplateInBrowser, KanbanKeepsCardsWhereTheyWereMoved) {
  json::Value seen = Use("kanban");
  EXPECT_EQ(Shown(seen), "Book the room / Write the launch note / ");
  const std::string disk = OnDisk();
  const size_t todo = disk.find("data-id=\"list-todo-cards\"");
  const size_t doing = disk.find("data-id=\"list-doing-cards\"");
  const size_t room = disk.find(">Book the room<");
  const size_t note = disk.find(">Write the launch note<");
  ASSERT_NE(room, std::string::npos) << disk;
  ASSERT_NE(note, std::string::npos) << disk;
  EXPECT_TRUE(todo < room && room < doing) << disk;
  EXPECT_GT(note, doing) << disk;
  // Each card has an id of its own in the markup.
  EXPECT_NE(disk.find("class=\"card\" data-id=\"card-"), std::string::npos) << disk;
}

TEST_F(TemplateInBrowser, JournalSearchesByTagAndExportsMarkdown) {
  json::Value seen = Use("journal");
  EXPECT_EQ(Shown(seen), "Walked by the river.");
  ASSERT_TRUE(seen.IsObject());
  EXPECT_EQ(seen.object().Find("exportName")->string(), "journal.md");
  const std::string md = seen.object().Find("markdown")->string();
  EXPECT_TRUE(md.starts_with("# Journal\n")) << md;
  EXPECT_NE(md.find("#walks #outside\n\nWalked by the river.\n"), std::string::npos) << md;
  EXPECT_NE(md.find("#books\n\nRead all evening.\n"), std::string::npos) << md;
  const std::string disk = OnDisk();
  EXPECT_NE(disk.find(">Walked by the river.</div>"), std::string::npos) << disk;
  EXPECT_NE(disk.find(">#outside</span>"), std::string::npos) << disk;
}

TEST_F(TemplateInBrowser, RateCalculatorKeepsItsFigures) {
  json::Value seen = Use("freelance-rate-calculator");
  // (48000 / 0.75 + 6000) / (25 * 44) = 63.64
  EXPECT_EQ(Shown(seen), "63.64 per hour");
  const std::string disk = OnDisk();
  EXPECT_NE(disk.find("data-id=\"living\" id=\"living\" value=\"48000\""), std::string::npos) << disk;
  EXPECT_NE(disk.find("data-id=\"tax\" id=\"tax\" value=\"25\""), std::string::npos) << disk;
}

}  // namespace
}  // namespace fernwick::testing
