// The change-port sheet in the settings window offscreen over a scripted
// host: its texts, the field keeping only number characters, the button
// that only a port in range enables, the action it posts, the confirmation
// after a restart-stops-work refusal, the documents line of a port-unsaved
// one, Escape, and the core's yes closing it.
#include <QMetaObject>

#include "app/hostwire/host_action.h"
#include "app/screens/settings/settings_testing.h"

namespace fernwick::app::screens {
namespace {

using appmodel::testing::HostOutcome;
using appmodel::testing::HostRefusal;

class ChangePortSheetTest : public testing::SettingsRig {
 protected:
  void SetUp() override {
    model::HostSnapshot s;
    s.host.port = 1212;
    rig.host->push(s);
    rig.drain();
    ASSERT_TRUE(open("SettingsView { objectName: \"view\"; anchors.fill: parent; model: window.appModel }", 840, 560));
    rig.model->setSheet(model::PreviewSheet::changePort());
    settle();
    sheet = testing::Find(window->contentItem(), "sheetView");
    ASSERT_NE(sheet, nullptr);
    field = testing::Find(sheet, "portField");
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    settle();
  }
  QQuickItem* item(const char* name) { return testing::Find(sheet, name); }
  QString text(const char* name) { return item(name)->property("text").toString(); }
  bool shown(const char* name) { return testing::Shown(item(name)); }
  bool enabled() { return item("primary")->isEnabled(); }
  // Replaces the field's text by typing.
  void retype(const QString& t) {
    field->forceActiveFocus();
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    type(t);
  }
  // The visible texts of the sheet, in no order.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    std::vector<QQuickItem*> todo{sheet};
    while (!todo.empty()) {
      QQuickItem* i = todo.back();
      todo.pop_back();
      if (!i->isVisible()) continue;
      if (i->inherits("QQuickText")) out.push_back(i->property("text").toString().toStdString());
      for (QQuickItem* c : i->childItems()) todo.push_back(c);
    }
    return out;
  }
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const appmodel::HostAction& a : rig.host->performed) out.push_back(*hostwire::body("A1", *hostwire::wire(a)));
    return out;
  }
  void refuse(std::string code, std::string text, std::vector<std::string> documents = {},
              std::vector<std::string> running = {}) {
    rig.host->answer(HostOutcome{HostOutcome::refused{HostRefusal{
        .code = std::move(code), .text = std::move(text), .documents = std::move(documents), .running = std::move(running)}}});
    settle();
  }

  QQuickItem* sheet = nullptr;
  QQuickItem* field = nullptr;
};

bool holds(const std::vector<std::string>& all, const std::string& t) {
  return std::find(all.begin(), all.end(), t) != all.end();
}

TEST_F(ChangePortSheetTest, ShowsWhatANewPortMeansAndStartsAtTheCurrentOne) {
  const std::vector<std::string> all = texts();
  EXPECT_TRUE(holds(all, "Change Fernwick's port?"));
  EXPECT_TRUE(holds(all, "New port"));
  EXPECT_TRUE(holds(all, "Currently 1212"));
  EXPECT_TRUE(holds(all, "Cancel"));
  EXPECT_TRUE(holds(all, "Change port"));
  EXPECT_TRUE(text("lead").endsWith("Visits to port 1212 will keep forwarding to the new port.")) << text("lead").toStdString();
  EXPECT_EQ(text("portField"), "1212");
  EXPECT_TRUE(enabled());
  EXPECT_FALSE(shown("problem"));
  EXPECT_FALSE(shown("documents"));
  EXPECT_EQ(sheet->width(), 460);
}

TEST_F(ChangePortSheetTest, TheFieldKeepsNumbersAndOnlyAPortInRangeEnablesTheButton) {
  retype("4a5 45");
  EXPECT_EQ(text("portField"), "4545");
  EXPECT_TRUE(enabled());
  for (const QString& bad : {QString("1023"), QString("65536"), QString(""), QString::fromUtf8("\u0664\u0665\u0664\u0665")}) {
    retype(bad);
    EXPECT_FALSE(enabled()) << bad.toStdString();
    EXPECT_FALSE(shown("problem")) << bad.toStdString();
  }
  EXPECT_EQ(text("portField"), QString::fromUtf8("\u0664\u0665\u0664\u0665"));
  retype("1024");
  EXPECT_TRUE(enabled());
  retype("65535");
  EXPECT_TRUE(enabled());
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(ChangePortSheetTest, ARestartThatStopsWorkIsConfirmedAndAnEditTakesItBack) {
  retype("8080");
  click(item("primary"));
  ASSERT_EQ(bodies(), (std::vector<std::string>{R"({"args":{"port":8080},"id":"A1","type":"host.setPort"})"}));
  EXPECT_FALSE(enabled());  // while the core answers
  refuse("restart-stops-work", "Restarting stops 1 running task.", {}, {"Recalculating budget.html"});
  EXPECT_EQ(text("primary"), "Restart anyway");
  EXPECT_TRUE(enabled());
  ASSERT_TRUE(shown("problem"));
  EXPECT_EQ(text("problem"), "Restarting stops 1 running task.");
  ASSERT_NE(testing::Find(window->contentItem(), "sheetView"), nullptr);

  click(item("primary"));
  ASSERT_EQ(bodies().size(), 2u);
  EXPECT_EQ(bodies()[1], R"({"args":{"confirmed":true,"port":8080},"id":"A1","type":"host.setPort"})");
  refuse("restart-stops-work", "Restarting stops 1 running task.", {}, {"Recalculating budget.html"});
  field->forceActiveFocus();
  key(Qt::Key_End);
  type("1");
  EXPECT_EQ(text("portField"), "80801");
  EXPECT_EQ(text("primary"), "Change port");
  EXPECT_FALSE(shown("problem"));
}

TEST_F(ChangePortSheetTest, UnsavedDocumentsAreNamedOnASecondLineAndTheCoresYesCloses) {
  retype("8080");
  click(item("primary"));
  refuse("port-unsaved", "Save your open documents first.", {"a.html", "b.html"});
  EXPECT_EQ(text("problem"), "Save your open documents first.");
  ASSERT_TRUE(shown("documents"));
  EXPECT_EQ(text("documents"), "a.html, b.html");
  EXPECT_EQ(text("primary"), "Change port");

  click(item("primary"));
  ASSERT_EQ(rig.host->waiting.size(), 1u);
  rig.host->answerDone();
  settle();
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  EXPECT_EQ(testing::Find(window->contentItem(), "sheetView"), nullptr);
}

TEST_F(ChangePortSheetTest, EscapeAndCancelCloseAndSendNothing) {
  retype("8080");
  key(Qt::Key_Escape);
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  EXPECT_EQ(testing::Find(window->contentItem(), "sheetView"), nullptr);

  // Opened again: from the current port, nothing kept.
  rig.model->setSheet(model::PreviewSheet::changePort());
  settle();
  sheet = testing::Find(window->contentItem(), "sheetView");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(text("portField"), "1212");
  click(item("cancel"));
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(ChangePortSheetTest, APortTakenAfterTheSheetWasClosedStillClosesTheSheetUp) {
  retype("8080");
  click(item("primary"));
  key(Qt::Key_Escape);
  ASSERT_EQ(testing::Find(window->contentItem(), "sheetView"), nullptr);
  rig.model->setSheet(model::PreviewSheet::customCommand());
  settle();
  ASSERT_EQ(rig.host->waiting.size(), 1u);
  rig.host->answerDone();
  settle();
  EXPECT_EQ(rig.model->sheet(), std::nullopt);
}

}  // namespace
}  // namespace fernwick::app::screens
