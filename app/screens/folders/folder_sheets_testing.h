// What the folder sheets' tests share: the settings window's sheet router
// offscreen over a scripted host (its model reached as `window.appModel`,
// the window's actions recording each dashboard asked for), a chooser that
// answers from a list, and readers of the sheet's items, texts and the
// actions it sent.
#pragma once

#include <QImage>

#include <deque>
#include <string>
#include <vector>

#include "app/appmodel/folder_chooser.h"
#include "app/hostwire/host_action.h"
#include "app/screens/settings/settings_testing.h"

namespace fernwick::app::screens::testing {

// Answers each folder question with the next path it holds, none when empty.
class ListChooser : public appmodel::FolderChooser {
 public:
  std::deque<std::string> paths;
  std::optional<std::string> first(const model::HostSnapshot&) override { return std::nullopt; }
  void choose(const std::optional<std::string>&, const model::HostSnapshot&, appmodel::PathDone done) override {
    next(done);
  }
  void chooseToTrust(const std::optional<std::string>&, const model::HostSnapshot&,
                     appmodel::PathDone done) override {
    next(done);
  }
  void chooseFile(appmodel::PathDone done) override { done(std::nullopt); }

 private:
  void next(const appmodel::PathDone& done) {
    if (paths.empty()) return done(std::nullopt);
    std::string p = paths.front();
    paths.pop_front();
    done(p);
  }
};

class FolderSheetsRig : public SettingsRig {
 protected:
  // Shows sheet in the router in a width wide window. The window's actions
  // count the dashboards asked for in `dashboards` and keep in `sheetThen`
  // whether a sheet was open as the last was asked for.
  ::testing::AssertionResult openSheet(model::PreviewSheet sheet, bool dark = false, int width = 410,
                                       int height = 420) {
    rig.model->setSheet(std::move(sheet));
    return open("SettingsSheetView {\n objectName: \"router\"\n model: window.appModel\n"
                " actions: SettingsActions { objectName: \"actions\"; property int dashboards: 0;"
                " property bool sheetThen: false;"
                " onOpenDashboard: { dashboards += 1; sheetThen = window.appModel.sheet !== null } }\n}\n",
                width, height, dark);
  }
  QQuickItem* item(const char* name) { return find(QString::fromUtf8(name)); }
  std::string text(const char* name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString().toStdString() : std::string("<none: ") + name + ">";
  }
  std::string prop(const char* name, const char* property) {
    QQuickItem* i = item(name);
    return i ? i->property(property).toString().toStdString() : "<none>";
  }
  bool shown(const char* name) {
    layout();
    QQuickItem* i = item(name);
    for (QQuickItem* up = i; up; up = up->parentItem())
      if (!up->isVisible()) return false;
    return i != nullptr;
  }
  QQuickItem* box() {
    // The router's loader holds the sheet.
    QQuickItem* router = item("router");
    if (!router) return nullptr;
    for (QQuickItem* c : router->childItems())
      if (auto* sheet = c->property("item").value<QQuickItem*>()) return sheet;
    return nullptr;
  }
  std::string title() { return box() ? box()->property("title").toString().toStdString() : "<no sheet>"; }
  std::string message() { return box() ? box()->property("message").toString().toStdString() : "<no sheet>"; }
  // The wire bodies of the actions performed, each with the id "R1".
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const appmodel::HostAction& a : rig.host->performed) out.push_back(*hostwire::body("R1", *hostwire::wire(a)));
    return out;
  }
  void answerCheck(size_t index, hostwire::CheckResult r) {
    rig.host->answerCheck(index, std::move(r));
    settle();
  }
  void saveShot(const std::string& name, bool dark) {
    layout();
    const QImage image = window->grabWindow();
    const std::string file = std::string(FW_SHOTS_DIR) + "/" + name + (dark ? "-dark" : "-light") + ".png";
    ASSERT_TRUE(image.save(QString::fromStdString(file))) << file;
  }
  std::shared_ptr<ListChooser> chooser = std::make_shared<ListChooser>();
};

}  // namespace fernwick::app::screens::testing
