// The custom command sheet in the settings window offscreen over a
// scripted host: its texts, opening on the listed custom command, blank
// commands keeping Save command disabled, the command posted as typed, a
// textless refusal under the field until the next keystroke, the core's
// yes closing it, Cancel and Escape; and PNGs with a refusal light and dark.
#include <QImage>

#include "app/hostwire/host_action.h"
#include "app/screens/settings/settings_testing.h"

namespace fernwick::app::screens {
namespace {


class CustomCommandSheetTest : public testing::SettingsRig {
 protected:
  ::testing::AssertionResult openSheet(std::string command, bool dark = false) {
    model::HostSnapshot s;
    s.preferences.aiEditing = true;
    if (!command.empty()) {
      model::AIEditTool t;
      t.id = "custom";
      t.custom = true;
      t.found = true;
      t.command = std::move(command);
      s.preferences.aiEditTools.push_back(std::move(t));
    }
    rig.host->push(s);
    rig.drain();
    auto made = open("SettingsView { objectName: \"view\"; anchors.fill: parent; model: window.appModel }", 840, 560,
                     dark);
    if (!made) return made;
    rig.model->setSheet(model::PreviewSheet::customCommand());
    settle();
    sheet = testing::Find(window->contentItem(), "sheetView");
    if (!sheet) return ::testing::AssertionFailure() << "no sheet";
    field = testing::Find(sheet, "commandField");
    if (!field) return ::testing::AssertionFailure() << "no field";
    field->forceActiveFocus();
    settle();
    return ::testing::AssertionSuccess();
  }
  QQuickItem* item(const char* name) { return testing::Find(sheet, name); }
  QString text(const char* name) { return item(name)->property("text").toString(); }
  bool shown(const char* name) { return testing::Shown(item(name)); }
  bool enabled() { return item("primary")->isEnabled(); }
  void retype(const QString& t) {
    field->forceActiveFocus();
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    type(t);
  }
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const appmodel::HostAction& a : rig.host->performed) out.push_back(*hostwire::body("A1", *hostwire::wire(a)));
    return out;
  }
  // Whether a visible text of the sheet reads t.
  bool showsText(const std::string& t) {
    std::vector<QQuickItem*> todo{sheet};
    while (!todo.empty()) {
      QQuickItem* i = todo.back();
      todo.pop_back();
      if (!i->isVisible()) continue;
      if (i->inherits("QQuickText") && i->property("text").toString().toStdString() == t) return true;
      for (QQuickItem* c : i->childItems()) todo.push_back(c);
    }
    return false;
  }
  bool open_() { return testing::Find(window->contentItem(), "sheetView") != nullptr; }

  QQuickItem* sheet = nullptr;
  QQuickItem* field = nullptr;
};

TEST_F(CustomCommandSheetTest, OpensOnTheListedCommandAndBlankOnesCannotBeSaved) {
  ASSERT_TRUE(openSheet("llm -m local {prompt}"));
  EXPECT_TRUE(showsText("Custom AI command"));
  EXPECT_TRUE(showsText("Command"));
  EXPECT_TRUE(showsText("Cancel"));
  EXPECT_TRUE(showsText("Save command"));
  EXPECT_EQ(sheet->width(), 460);
  EXPECT_EQ(text("commandField"), "llm -m local {prompt}");
  EXPECT_TRUE(text("lead").startsWith("Enter the command Fernwick should run"));
  EXPECT_TRUE(text("commandNote").startsWith("Write {prompt} where the request text belongs."));
  EXPECT_TRUE(enabled());
  EXPECT_FALSE(shown("problem"));
  for (const QString& blank : {QString(""), QString("   ")}) {
    retype(blank);
    EXPECT_FALSE(enabled()) << blank.toStdString();
  }
  EXPECT_TRUE(rig.host->performed.empty());
  close();

  ASSERT_TRUE(openSheet(""));
  EXPECT_EQ(text("commandField"), "");
  EXPECT_EQ(item("commandField")->property("placeholderText").toString(), "ollama run qwen2.5-coder:14b");
  EXPECT_FALSE(enabled());
}

TEST_F(CustomCommandSheetTest, TheCommandIsPostedAsTypedAndARefusalStaysUntilTheNextKey) {
  ASSERT_TRUE(openSheet(""));
  type("  mytool {prompt}  ");
  ASSERT_TRUE(enabled());
  click(item("primary"));
  ASSERT_EQ(bodies(), (std::vector<std::string>{
                          R"({"args":{"command":"  mytool {prompt}  "},"id":"A1","type":"aiEdit.setCustom"})"}));
  EXPECT_FALSE(enabled());  // while the core answers
  rig.host->answer(hostwire::HostOutcome{hostwire::HostOutcome::refused{hostwire::HostRefusal{.code = "invalid", .text = ""}}});
  settle();
  ASSERT_TRUE(open_());
  ASSERT_TRUE(shown("problem"));
  EXPECT_EQ(text("problem"), "That command could not be saved.");
  EXPECT_EQ(text("commandField"), "  mytool {prompt}  ");
  EXPECT_TRUE(enabled());
  field->forceActiveFocus();
  key(Qt::Key_End);
  type("x");
  EXPECT_FALSE(shown("problem"));

  click(item("primary"));
  ASSERT_EQ(rig.host->waiting.size(), 1u);
  rig.host->answerDone();
  settle();
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  EXPECT_FALSE(open_());
}

TEST_F(CustomCommandSheetTest, CancelAndEscapeCloseAndSendNothing) {
  ASSERT_TRUE(openSheet("llm {prompt}"));
  retype("other {prompt}");
  key(Qt::Key_Escape);
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  EXPECT_FALSE(open_());
  // Opened again: from the listed command, the edit lost.
  rig.model->setSheet(model::PreviewSheet::customCommand());
  settle();
  sheet = testing::Find(window->contentItem(), "sheetView");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(text("commandField"), "llm {prompt}");
  click(item("cancel"));
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(CustomCommandSheetTest, TheSheetWithARefusalIsDrawnLightAndDark) {
  for (bool dark : {false, true}) {
    ASSERT_TRUE(openSheet("nosuchtool {prompt}", dark));
    click(item("primary"));
    rig.host->answer(hostwire::HostOutcome{hostwire::HostOutcome::refused{hostwire::HostRefusal{
        .code = "invalid",
        .text = "Could not find \u201Cnosuchtool\u201D on this computer. Enter a full file path or a command installed "
                "on your system."}}});
    settle();
    ASSERT_TRUE(shown("problem"));
    const QImage shot = window->grabWindow();
    const std::string file =
        std::string(FW_SHOTS_DIR) + (dark ? "/sheet-custom-command-dark.png" : "/sheet-custom-command-light.png");
    ASSERT_TRUE(shot.save(QString::fromStdString(file))) << file;
    close();
  }
}

}  // namespace
}  // namespace fernwick::app::screens
