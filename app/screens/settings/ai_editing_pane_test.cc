// The AI Editing pane in the settings window offscreen over a scripted
// host: the switches, the tools table with and without tools listed (its
// radios, pickers and custom row), the linked HTML files with Unlink and
// the Unlink all confirmation, the documents allowed to use AI editing with
// Remove access; and PNGs of the pane light and dark in the build folder.
#include <QImage>

#include "app/hostwire/host_action.h"
#include "app/screens/settings/settings_testing.h"
#include "app/strings/general.h"

namespace fernwick::app::screens {
namespace {


std::string path(const char* a, const char* b) { return std::string(a) + b; }

class AIEditingPaneTest : public testing::SettingsRig {
 protected:
  ::testing::AssertionResult openPane(const model::HostSnapshot& s, int height = 560, bool dark = false) {
    rig.host->push(s);
    rig.drain();
    auto made = open("SettingsView { objectName: \"view\"; anchors.fill: parent; model: window.appModel;"
                     " pinned: '{\"pane\":{\"_0\":\"ai\"}}' }",
                     840, height, dark);
    if (!made) return made;
    pane = find("routeView");
    if (!pane || !testing::Shown(pane)) return ::testing::AssertionFailure() << "no pane shown";
    return ::testing::AssertionSuccess();
  }
  QQuickItem* item(const QString& name) { return find(name); }
  bool shown(const QString& name) { return testing::Shown(item(name)); }
  QString text(const QString& name) { return item(name)->property("text").toString(); }
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const appmodel::HostAction& a : rig.host->performed) out.push_back(*hostwire::body("A1", *hostwire::wire(a)));
    return out;
  }
  // The visible texts under the pane, in no order.
  std::vector<std::string> texts(QQuickItem* under = nullptr) {
    std::vector<std::string> out;
    std::vector<QQuickItem*> todo{under ? under : pane};
    while (!todo.empty()) {
      QQuickItem* i = todo.back();
      todo.pop_back();
      if (!i->isVisible()) continue;
      if (i->inherits("QQuickText")) out.push_back(i->property("text").toString().toStdString());
      for (QQuickItem* c : i->childItems()) todo.push_back(c);
    }
    return out;
  }
  bool showsText(const std::string& t) {
    const std::vector<std::string> all = texts();
    return std::find(all.begin(), all.end(), t) != all.end();
  }
  // Opens a picker and chooses the entry of that value.
  void choose(const QString& picker, const QString& value) {
    click(item(picker));
    QQuickItem* entry = item("pickerEntry-" + value);
    ASSERT_NE(entry, nullptr) << value.toStdString();
    ASSERT_TRUE(testing::Shown(entry)) << value.toStdString();
    click(entry);
  }

  QQuickItem* pane = nullptr;
};

model::HostSnapshot aiOn() {
  model::HostSnapshot s;
  s.preferences.aiEditing = true;
  return s;
}

model::AIEditTool tool(std::string id, bool found) {
  model::AIEditTool t;
  t.id = std::move(id);
  t.found = found;
  return t;
}

// A table of the core's: Claude chosen, Codex found, Gemini not, a tool
// without models or efforts, and a long custom command.
model::HostSnapshot table() {
  model::HostSnapshot s = aiOn();
  s.preferences.aiEditTool = "claude";
  model::AIEditTool claude = tool("claude", true);
  model::AIEditTool codex = tool("codex", true);
  codex.defaultModel = "gpt-5.6-sol";
  codex.models = {"gpt-5.6-sol", "gpt-6-astra"};
  codex.efforts = {"low", "medium", "high", "xhigh"};
  codex.effort = "xhigh";
  model::AIEditTool bare = tool("ollama", true);
  model::AIEditTool custom = tool("custom", true);
  custom.custom = true;
  custom.command = "/opt/tools/bin/very-long-named-rewriter --model local-large --temperature 0.2 --prompt {prompt}";
  s.preferences.aiEditTools = {claude, codex, bare, custom};
  return s;
}

TEST_F(AIEditingPaneTest, OffItShowsTheSwitchesAndLinkedFilesButNoTable) {
  model::HostSnapshot off;
  off.preferences.agentSessions = false;
  ASSERT_TRUE(openPane(off));
  EXPECT_EQ(text("paneTitle"), "AI Editing");
  EXPECT_FALSE(item("aiSwitch")->property("checked").toBool());
  EXPECT_FALSE(shown("toolsTable"));
  EXPECT_FALSE(shown("noToolsNote"));
  EXPECT_TRUE(showsText("Enable AI editing"));
  EXPECT_TRUE(showsText("Let HTML files send to agent sessions"));
  EXPECT_TRUE(shown("linkedCard"));
  EXPECT_FALSE(shown("allowedCard"));
  EXPECT_FALSE(shown("allowedHeading"));

  // A switch posts the new value and moves only with the snapshot.
  click(item("aiSwitch"));
  click(item("agentSwitch"));
  EXPECT_EQ(bodies(), (std::vector<std::string>{
                          R"({"args":{"key":"aiEditing","value":true},"id":"A1","type":"prefs.set"})",
                          R"({"args":{"key":"agentSessions","value":true},"id":"A1","type":"prefs.set"})"}));
  EXPECT_FALSE(item("aiSwitch")->property("checked").toBool());
  EXPECT_FALSE(item("agentSwitch")->property("checked").toBool());
  model::HostSnapshot on = aiOn();
  on.preferences.agentSessions = true;
  push(on);
  EXPECT_TRUE(item("aiSwitch")->property("checked").toBool());
  EXPECT_TRUE(item("agentSwitch")->property("checked").toBool());
  EXPECT_TRUE(shown("toolsTable"));
}

TEST_F(AIEditingPaneTest, OnWithNoToolsListedTheBuiltInsAreThereButNoneCanBeChosen) {
  ASSERT_TRUE(openPane(aiOn()));
  ASSERT_TRUE(shown("toolsTable"));
  EXPECT_EQ(text("column-0"), "TOOL");
  EXPECT_EQ(text("column-1"), "MODEL");
  EXPECT_EQ(text("column-2"), "EFFORT");
  const std::vector<std::pair<const char*, std::pair<const char*, const char*>>> rows = {
      {"claude", {"Claude", "Not found on PATH"}},
      {"codex", {"Codex", "Not found on PATH"}},
      {"agy", {"Gemini", "Install Antigravity CLI (agy)"}}};
  for (const auto& [id, words] : rows) {
    const QString i = QString::fromUtf8(id);
    EXPECT_EQ(text("toolTitle-" + i), words.first) << id;
    EXPECT_EQ(text("toolSubtitle-" + i), words.second) << id;
    EXPECT_FALSE(item("radio-" + i)->isEnabled()) << id;
    QQuickItem* model = item("model-" + i);
    EXPECT_TRUE(model->isEnabled()) << id;
    EXPECT_NE(model->property("current").toString(), "") << id;
    EXPECT_EQ(model->property("displayText").toString().toStdString(),
              strings::General::aiModelDisplayName(model->property("current").toString().toStdString()))
        << id;
    EXPECT_TRUE(item("effort-" + i)->isEnabled()) << id;
  }
  EXPECT_EQ(item("model-codex")->property("label").toString(), "Codex model");
  EXPECT_EQ(item("effort-codex")->property("label").toString(), "Effort");
  ASSERT_TRUE(shown("customRow"));
  EXPECT_TRUE(showsText("Custom command"));
  EXPECT_EQ(text("customCommand"), "Use any other command line tool on this computer");
  EXPECT_FALSE(item("radio-custom")->isEnabled());
  EXPECT_TRUE(item("configure")->isEnabled());
  ASSERT_TRUE(shown("noToolsNote"));
  EXPECT_EQ(text("noToolsNote"), "Claude, Codex, and Gemini (agy) were not found on this computer. Install any of "
                                 "them, or set up a custom command below.");
  // The note sits below the table; the columns keep their widths.
  EXPECT_GE(rect(item("noToolsNote")).y(), rect(item("toolsTable")).bottom() + 14);
  EXPECT_EQ(rect(item("model-codex")).width(), 170);
  EXPECT_EQ(rect(item("effort-codex")).width(), 115);
  EXPECT_EQ(rect(item("effort-codex")).x(), rect(item("model-codex")).right() + 14);
  EXPECT_EQ(rect(item("effort-codex")).right(), rect(item("toolsTable")).right());
  // Pressing a disabled radio sends nothing.
  click(item("radio-codex"));
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST_F(AIEditingPaneTest, RadiosAndPickersPostOnlyARealChange) {
  ASSERT_TRUE(openPane(table()));
  EXPECT_FALSE(shown("noToolsNote"));
  click(item("radio-claude"));  // already chosen
  EXPECT_TRUE(rig.host->performed.empty());
  click(item("radio-codex"));
  ASSERT_EQ(bodies(), (std::vector<std::string>{R"({"args":{"key":"aiEditTool","value":"codex"},"id":"A1","type":"prefs.set"})"}));

  choose("model-codex", "gpt-5.6-sol");  // the one shown
  EXPECT_EQ(bodies().size(), 1u);
  choose("model-codex", "gpt-6-astra");
  ASSERT_EQ(bodies().size(), 2u);
  EXPECT_EQ(bodies()[1], R"({"args":{"model":"gpt-6-astra","tool":"codex"},"id":"A1","type":"aiEdit.setModel"})");
  // The picker goes on showing what the snapshot says.
  EXPECT_EQ(item("model-codex")->property("current").toString(), "gpt-5.6-sol");
  EXPECT_EQ(item("model-codex")->property("currentIndex").toInt(), 0);

  EXPECT_EQ(item("effort-codex")->property("displayText").toString(), "Extra high");
  choose("effort-codex", "low");
  ASSERT_EQ(bodies().size(), 3u);
  EXPECT_EQ(bodies()[2], R"({"args":{"effort":"low","tool":"codex"},"id":"A1","type":"aiEdit.setEffort"})");

  // A tool with nothing to pick has its pickers disabled.
  EXPECT_FALSE(item("model-ollama")->isEnabled());
  EXPECT_FALSE(item("effort-ollama")->isEnabled());
  EXPECT_TRUE(item("radio-ollama")->isEnabled());

  // The long custom command: one monospaced line, shortened in the middle.
  QQuickItem* command = item("customCommand");
  EXPECT_EQ(command->property("font").value<QFont>().family(), "monospace");
  EXPECT_EQ(command->property("elide").toInt(), Qt::ElideMiddle);
  EXPECT_EQ(command->property("lineCount").toInt(), 1);
  EXPECT_TRUE(command->property("truncated").toBool());
  EXPECT_TRUE(item("radio-custom")->isEnabled());

  // The chosen tool moves with the snapshot.
  model::HostSnapshot moved = table();
  moved.preferences.aiEditTool = "codex";
  push(moved);
  EXPECT_TRUE(item("radio-codex")->property("row").toMap().value("selected").toBool());
  EXPECT_FALSE(item("radio-claude")->property("row").toMap().value("selected").toBool());

  click(item("configure"));
  EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::customCommand());
  EXPECT_EQ(bodies().size(), 3u);
}

model::HostSnapshot linked(int count, std::map<std::string, bool> can = {}) {
  model::HostSnapshot s;
  s.host.can = std::move(can);
  for (int i = 0; i < count; ++i)
    s.linkedFiles.push_back({.id = "l" + std::to_string(i + 1),
                             .path = "/home/u/plan" + std::to_string(i + 1) + ".html",
                             .name = "plan" + std::to_string(i + 1) + ".html",
                             .kind = "claude",
                             .programLabel = "Claude Code",
                             .sessionLabel = i == 0 ? "Session 2" : ""});
  return s;
}

TEST_F(AIEditingPaneTest, LinkedFilesUnlinkOneOrAllAfterAsking) {
  ASSERT_TRUE(openPane(linked(0)));
  EXPECT_TRUE(showsText("HTML files listed here are linked to a running or resumable agent session."));
  EXPECT_TRUE(shown("linkedEmpty"));
  EXPECT_EQ(item("linkedEmpty")->property("title").toString(), "No HTML files are linked yet.");
  EXPECT_FALSE(shown("unlinkAllRow"));

  push(linked(1, {{"agent.unlinkAll", true}}));
  EXPECT_FALSE(shown("linkedEmpty"));
  EXPECT_FALSE(shown("unlinkAllRow"));
  EXPECT_EQ(item("linked-l1")->property("subtitle").toString(), QString::fromUtf8("Claude Code \u00B7 Session 2"));
  ASSERT_TRUE(shown("unlink-l1"));
  click(item("unlink-l1"));
  ASSERT_EQ(bodies(), (std::vector<std::string>{R"({"args":{"id":"l1"},"id":"A1","type":"agent.unlink"})"}));

  push(linked(2, {{"agent.unlinkAll", true}, {"agent.unlink", false}}));
  EXPECT_EQ(item("linked-l2")->property("subtitle").toString(), "Claude Code");
  EXPECT_EQ(item("unlink-l1"), nullptr);
  EXPECT_EQ(item("unlink-l2"), nullptr);
  ASSERT_TRUE(shown("unlinkAllRow"));
  EXPECT_GT(rect(item("unlinkAllRow")).y(), rect(item("linked-l2")).y());

  click(item("unlinkAll"));
  ASSERT_TRUE(shown("alertBox"));
  EXPECT_EQ(item("alertBox")->property("title").toString(), "Unlink all HTML files?");
  EXPECT_EQ(item("alertAction")->property("text").toString(), "Unlink all");
  click(item("alertCancel"));
  EXPECT_FALSE(shown("alertBox"));
  EXPECT_EQ(bodies().size(), 1u);
  click(item("unlinkAll"));
  click(item("alertAction"));
  EXPECT_FALSE(shown("alertBox"));
  ASSERT_EQ(bodies().size(), 2u);
  EXPECT_EQ(bodies()[1], R"({"id":"A1","type":"agent.unlinkAll"})");
}

model::HostSnapshot allowedFor(std::vector<std::string> documents, bool canRemove = true) {
  model::HostSnapshot s;
  s.host.can = {{"program.removeAccess", canRemove}};
  model::Program p;
  p.id = "ai-edit";
  p.name = "AI editing";
  p.allowedDocuments = std::move(documents);
  s.programs.push_back(std::move(p));
  return s;
}

TEST_F(AIEditingPaneTest, AllowedDocumentsAreListedWithRemoveAccess) {
  ASSERT_TRUE(openPane(allowedFor({"/home/u/notes.html"})));
  ASSERT_TRUE(shown("allowedHeading"));
  EXPECT_EQ(text("allowedHeading"), "Allowed for notes.html");
  EXPECT_EQ(item("allowed-0")->property("title").toString(), "notes.html");
  EXPECT_EQ(item("allowed-0")->property("subtitle").toString(), "/home/u/notes.html");
  click(item("removeAccess-0"));
  ASSERT_EQ(bodies(), (std::vector<std::string>{
                          R"({"args":{"documentID":"/home/u/notes.html","programID":"ai-edit"},"id":"A1","type":"program.removeAccess"})"}));

  push(allowedFor({"/home/u/a.html", "b.html", "/srv/c.html"}, false));
  EXPECT_EQ(text("allowedHeading"), "Allowed for 3 HTML files");
  EXPECT_EQ(item("allowed-1")->property("title").toString(), "b.html");
  EXPECT_EQ(item("allowed-1")->property("subtitle").toString(), "b.html");
  EXPECT_EQ(item("removeAccess-0"), nullptr);
  int dividers = 0;
  for (QQuickItem* d : testing::FindAll(item("allowedCard"), "allowedDivider")) dividers += d->isVisible() ? 1 : 0;
  EXPECT_EQ(dividers, 2);

  push(allowedFor({}));
  EXPECT_FALSE(shown("allowedHeading"));
  EXPECT_FALSE(shown("allowedCard"));
}

TEST_F(AIEditingPaneTest, ThePaneIsDrawnLightAndDark) {
  model::HostSnapshot s = table();
  model::HostSnapshot l = linked(2, {{"agent.unlinkAll", true}});
  s.linkedFiles = l.linkedFiles;
  s.programs = allowedFor({"/home/u/notes.html", "/home/u/plan.html"}).programs;
  for (bool dark : {false, true}) {
    ASSERT_TRUE(openPane(s, 1150, dark));
    EXPECT_EQ(find("contentColumn")->height(), pane->implicitHeight());
    const QImage shot = window->grabWindow();
    const std::string file = path(FW_SHOTS_DIR, dark ? "/settings-ai-dark.png" : "/settings-ai-light.png");
    ASSERT_TRUE(shot.save(QString::fromStdString(file))) << file;
    close();
  }
}

}  // namespace
}  // namespace fernwick::app::screens
