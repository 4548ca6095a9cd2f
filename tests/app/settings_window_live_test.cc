// The settings window of the window manager over the relay and the core
// built in this tree, the test playing the app's entry as
// request_window_live_test.cc does. A page the person allowed reads a file
// outside its folder and the core asks a folderRead question: the Folders
// row carries the core's count of it, the Folders pane lists it, its
// Answer… opens the request panel, and Don't allow there takes row and
// badge away. The change-port sheet, given a port the test holds bound,
// shows the core's refusal under its field and stays. In the AI Editing
// pane its two switches go off and on again with the core's snapshots;
// with only codex installed, Codex can be chosen, and the custom
// command sheet shows the core's refusal of a command it cannot find and
// saves one given by its full path. All are written as PNGs, light and
// dark, into the build folder.
#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "app/appmodel/app_model.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/window_manager.h"
#include "app/tessel/color_scheme.h"
#include "lib/http/listener.h"
#include "tests/app/allowed_page_core.h"
#include "tests/host/login_agents.h"

namespace fernwick::app::appmodel {
namespace {

using fernwick::app::testing::AllowedPageCore;
using fernwick::testing::FreePort;
using screens::testing::FindItem;

class LiveSettingsWindow : public AllowedPageCore {
 protected:
  void SetUp() override {
    WriteAllowedPage();
    if (HasFatalFailure()) return;
    // Of the coding agents only the stand-in of codex is installed.
    agents = fernwick::testing::PutAgentsOnLoginPath(folders, {"codex"});
    model = AppModel::Make(loop, relay, relay->last());
    StartCore();
    if (HasFatalFailure()) return;
    MakeWindows();
    windows->openExternalURL = [](const std::string&) {};
  }

  std::optional<model::WaitingItem> FolderReadItem() const {
    const model::HostSnapshot& s = model->snapshot();
    for (const model::ProgramRequest& r : s.requests)
      if (r.kind == model::ProgramRequest::Kind::folderRead)
        for (const model::WaitingItem& w : s.waiting)
          if (w.subjectID == r.id) return w;
    return std::nullopt;
  }
  QQuickItem* find(QQuickWindow* w, const std::string& name) { return FindItem(w, name.c_str()); }
  // The folders row's badge text, empty while it shows none.
  QString FoldersBadge() {
    QQuickItem* row = find(windows->settingsWindow(), "row-folders");
    if (!row) return {};
    for (QQuickItem* c : row->findChildren<QQuickItem*>())
      if (c->objectName() == "badge" && c->isVisible())
        return c->property("label").value<QObject*>()->property("text").toString();
    return {};
  }
  // Writes the window light and dark as <name>-light.png and <name>-dark.png
  // beside this test, the appearance set through the core as the person
  // sets it (the window manager follows the preference of each snapshot).
  void Shots(QQuickWindow* w, const std::string& name) {
    auto* scheme = windows->engine().singletonInstance<tessel::TesselScheme*>(qmlTypeId("Tessel", 1, 0, "TesselScheme"));
    ASSERT_NE(scheme, nullptr);
    for (bool dark : {false, true}) {
      const model::Appearance a = dark ? model::Appearance::dark : model::Appearance::light;
      model->send(HostAction{HostAction::setAppearance{a}});
      ASSERT_TRUE(Settled([&] { return model->snapshot().preferences.appearance == a && scheme->dark() == dark; }))
          << host->stderrTail();
      const std::string file = std::string(FW_SHOTS_DIR) + "/" + name + (dark ? "-dark.png" : "-light.png");
      QImage image = w->grabWindow();
      ASSERT_FALSE(image.isNull()) << file;
      EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG")) << file;
    }
  }
  // The row of an AI tool as the pane shows it.
  QVariantMap ToolRow(QQuickWindow* w, const std::string& id) {
    QQuickItem* radio = find(w, "radio-" + id);
    return radio ? radio->property("row").toMap() : QVariantMap();
  }
  // Replaces the text of the focused field by typing.
  void Retype(QQuickWindow* w, QQuickItem* field, const std::string& text) {
    field->forceActiveFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Backspace);
    for (char c : text) QTest::keyClick(w, c);
  }

  // Presses the item of that name where a frame drew it: the AI Editing
  // pane's rows move as its tools table comes and goes.
  void Press(QQuickWindow* w, const std::string& name) {
    (void)w->grabWindow();
    screens::testing::PressItem(w, name.c_str());
  }
  // Presses the switch of that name and follows the core's snapshots until
  // the one that answered the press and the publication after it came: from
  // the first snapshot that holds on, every later one holds it too, and the
  // switch shows it.
  void FlipAndFollow(QQuickWindow* w, const std::string& name, bool on,
                     const std::function<bool(const model::HostSnapshot&)>& value) {
    QQuickItem* toggle = find(w, name);
    ASSERT_NE(toggle, nullptr) << name;
    ASSERT_NE(toggle->property("checked").toBool(), on) << name;
    std::vector<bool> seen;
    Listening listening = model->onChange.subscribe([&](AppModel::Property p) {
      if (p == AppModel::Property::snapshot) seen.push_back(value(model->snapshot()));
    });
    // The answer moves the revision once, the publication after it once more.
    const int64_t answered = model->snapshot().rev + 2;
    Press(w, name);
    ASSERT_TRUE(Settled([&] { return model->snapshot().rev >= answered && value(model->snapshot()) == on; }))
        << name << " " << host->stderrTail();
    const auto first = std::find(seen.begin(), seen.end(), on);
    EXPECT_EQ(std::count(first, seen.end(), !on), 0) << name << ": the core's snapshots went back";
    EXPECT_EQ(toggle->property("checked").toBool(), on) << name;
  }

  std::string agents;  // the folder of the installed agents' stand-ins
};

TEST_F(LiveSettingsWindow, AFolderReadIsCountedListedAndDeniedFromTheFoldersPane) {
  const auto read = ReadBesideThePage("data/pic.png");
  ASSERT_TRUE(Settled([&] { return FolderReadItem().has_value(); })) << host->stderrTail();
  const model::WaitingItem item = *FolderReadItem();
  // The count is the core's own.
  ASSERT_TRUE(model->snapshot().hostCounts.has_value());
  EXPECT_EQ(model->snapshot().hostCounts->byPane.at("folders"), 1);

  windows->showSettings(model::SettingsPane::folders);
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Settled([&] { return FoldersBadge() == "1" && find(w, "waiting-" + item.id); }));
  EXPECT_EQ(find(w, "waiting-" + item.id)->property("title").toString().toStdString(), item.title);
  Shots(w, "settings-window");

  screens::testing::PressItem(w, ("answer-" + item.id).c_str());
  ASSERT_TRUE(Settled([&] { return windows->requestPanel() && windows->requestPanel()->isVisible(); }));
  EXPECT_EQ(windows->shownItemID(), item.id);
  QQuickWindow* panel = windows->requestPanel();
  ASSERT_TRUE(Settled([&] { return FindItem(panel, "answer-deny") != nullptr; }));
  EXPECT_EQ(FindItem(panel, "answer-deny")->property("text").toString(), "Don't allow");
  screens::testing::PressItem(panel, "answer-deny");
  ASSERT_TRUE(Settled([&] {
    return *read != 0 && !FolderReadItem() && FoldersBadge().isEmpty() && !find(w, "waiting-" + item.id);
  })) << host->stderrTail();
  EXPECT_NE(*read, 200);
}

TEST_F(LiveSettingsWindow, APortAnotherProgramHoldsIsRefusedUnderTheField) {
  const int taken = FreePort();
  auto held = http::ListenTCP("127.0.0.1", taken);
  ASSERT_TRUE(held);
  windows->showSettings(model::SettingsPane::advanced);
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  model->setSheet(model::PreviewSheet::changePort());
  ASSERT_TRUE(Settled([&] { return find(w, "portField") != nullptr; }));
  QQuickItem* field = find(w, "portField");
  EXPECT_EQ(field->property("text").toString().toStdString(), std::to_string(model->snapshot().host.port));
  field->forceActiveFocus();
  QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
  for (char digit : std::to_string(taken)) QTest::keyClick(w, digit);
  ASSERT_TRUE(Settled([&] { return field->property("text").toString().toStdString() == std::to_string(taken); }));
  ASSERT_TRUE(Settled([&] { return find(w, "primary")->isEnabled(); }));
  screens::testing::PressItem(w, "primary");
  const std::string refusal = "Port " + std::to_string(taken) +
                              " is already being used by another program on this computer. Try another number.";
  ASSERT_TRUE(Settled([&] {
    QQuickItem* problem = find(w, "problem");
    return problem && problem->isVisible() && problem->property("text").toString().toStdString() == refusal;
  })) << host->stderrTail();
  EXPECT_EQ(model->sheet(), model::PreviewSheet::changePort());
  EXPECT_NE(model->snapshot().host.port, taken);
  EXPECT_TRUE(find(w, "primary")->isEnabled());
  Shots(w, "sheet-change-port");
}

TEST_F(LiveSettingsWindow, TheAIEditingSwitchesGoOffAndOnWithTheCoresSnapshots) {
  windows->showSettings(model::SettingsPane::aiEditing);
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Settled([&] { return find(w, "aiSwitch") != nullptr && find(w, "agentSwitch") != nullptr; }));
  // Both switches start on, as a new core has them; each press asks the
  // core for the other position and the switch follows its snapshots.
  auto ai = [](const model::HostSnapshot& s) { return s.preferences.aiEditing; };
  auto agentSessions = [](const model::HostSnapshot& s) { return s.preferences.agentSessions; };
  ASSERT_TRUE(model->snapshot().preferences.aiEditing);
  ASSERT_TRUE(model->snapshot().preferences.agentSessions);
  EXPECT_TRUE(find(w, "toolsTable")->isVisible());
  FlipAndFollow(w, "aiSwitch", false, ai);
  EXPECT_FALSE(find(w, "toolsTable")->isVisible());
  FlipAndFollow(w, "agentSwitch", false, agentSessions);
  FlipAndFollow(w, "agentSwitch", true, agentSessions);
  FlipAndFollow(w, "aiSwitch", true, ai);
  EXPECT_TRUE(find(w, "toolsTable")->isVisible());
}

TEST_F(LiveSettingsWindow, TheCoresCodexIsChosenAndItJudgesTheCustomCommand) {
  windows->showSettings(model::SettingsPane::aiEditing);
  QQuickWindow* w = windows->settingsWindow();
  ASSERT_NE(w, nullptr);
  // AI editing is on in a new core.
  ASSERT_TRUE(Settled([&] {
    return model->snapshot().preferences.aiEditing && ToolRow(w, "codex").value("found").toBool();
  })) << host->stderrTail();
  EXPECT_EQ(find(w, "toolSubtitle-codex")->property("text").toString(), "Found on this computer");
  EXPECT_TRUE(find(w, "radio-codex")->isEnabled());
  EXPECT_FALSE(find(w, "radio-claude")->isEnabled());
  Press(w, "radio-codex");
  ASSERT_TRUE(Settled([&] {
    return model->snapshot().preferences.aiEditTool == "codex" && ToolRow(w, "codex").value("selected").toBool();
  })) << host->stderrTail();

  Press(w, "configure");
  ASSERT_TRUE(Settled([&] { return find(w, "commandField") != nullptr; }));
  QQuickItem* field = find(w, "commandField");
  Retype(w, field, "nosuchtool {prompt}");
  ASSERT_TRUE(Settled([&] { return find(w, "primary")->isEnabled(); }));
  Press(w, "primary");
  const std::string refusal = "Could not find \u201Cnosuchtool\u201D on this computer. Enter a full file path or a "
                              "command installed on your system.";
  ASSERT_TRUE(Settled([&] {
    QQuickItem* problem = find(w, "problem");
    return problem && problem->isVisible() && problem->property("text").toString().toStdString() == refusal;
  })) << host->stderrTail();
  EXPECT_EQ(model->sheet(), model::PreviewSheet::customCommand());
  Shots(w, "sheet-custom-command");

  // A tool by its full path, off the core's PATH.
  const std::string mytool =
      (std::filesystem::canonical(agents + "/codex").parent_path() / "mytool").string() + " {prompt}";
  Retype(w, field, mytool);
  ASSERT_TRUE(Settled([&] { return field->property("text").toString().toStdString() == mytool; }));
  Press(w, "primary");
  ASSERT_TRUE(Settled([&] {
    QQuickItem* command = find(w, "customCommand");
    return !model->sheet() && command && command->property("text").toString().toStdString() == mytool;
  })) << host->stderrTail();
  Shots(w, "settings-ai");
}

}  // namespace
}  // namespace fernwick::app::appmodel
