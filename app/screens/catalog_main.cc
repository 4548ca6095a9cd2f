// screen_catalog [--dark] [--persona NAME] [--list] [--screen ID] [--at SECONDS]
//                [--dump] [--screenshot FILE]
//
// Shows one screen of the catalogue (the first without --screen) as a window
// on the sample host, whose persona is the one named, else the screen's own,
// else fiveDocuments. --list
// prints every screen's id, one a line. --at moves the sample host's clock
// that many seconds once the window is shown. --dump prints the texts the
// screen shows, one a line, buttons as [Title] and disabled ones as
// [Title] (disabled); --screenshot writes the window as a PNG; with either
// the program quits once done, else it stays until the window is closed.
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <charconv>
#include <optional>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/model/raw_values.h"
#include "app/screens/all_screens.h"
#include "app/screens/catalog_session.h"

Q_IMPORT_QML_PLUGIN(TesselPlugin)
Q_IMPORT_QML_PLUGIN(FernwickModelPlugin)
Q_IMPORT_QML_PLUGIN(FernwickShellPlugin)
Q_IMPORT_QML_PLUGIN(FernwickWebPlugin)
Q_IMPORT_QML_PLUGIN(FernwickFindPlugin)
Q_IMPORT_QML_PLUGIN(FernwickRequestPlugin)
Q_IMPORT_QML_PLUGIN(FernwickSettingsPlugin)
Q_IMPORT_QML_PLUGIN(FernwickAppsPlugin)
Q_IMPORT_QML_PLUGIN(FernwickSyncPlugin)
Q_IMPORT_QML_PLUGIN(FernwickFoldersPlugin)
Q_IMPORT_QML_PLUGIN(FernwickPanelPlugin)
Q_IMPORT_QML_PLUGIN(FernwickWelcomePlugin)

namespace {

using fernwick::app::model::Persona;
namespace screens = fernwick::app::screens;

int usage() {
  std::fputs(
      "usage: screen_catalog [--dark] [--persona NAME] [--list] [--screen ID] [--at SECONDS] [--dump]"
      " [--screenshot FILE]\n",
      stderr);
  return 2;
}

struct Options {
  bool dark = false, list = false, dump = false;
  std::optional<Persona> persona;
  std::string screen;
  double at = 0;
  QString shot;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--dark") {
      o.dark = true;
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--dump") {
      o.dump = true;
    } else if (a == "--persona" && more) {
      const std::string_view name = argv[++i];
      auto p = fernwick::app::model::FromRaw<Persona>(name);
      if (!p) {
        std::fprintf(stderr, "screen_catalog: no persona named %s\n", argv[i]);
        return 2;
      }
      o.persona = *p;
    } else if (a == "--screen" && more) {
      o.screen = argv[++i];
    } else if (a == "--at" && more) {
      const std::string_view t = argv[++i];
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), o.at);
      if (ec != std::errc() || end != t.data() + t.size() || o.at < 0) {
        std::fprintf(stderr, "screen_catalog: --at takes seconds, not %s\n", argv[i]);
        return 2;
      }
    } else if (a == "--screenshot" && more) {
      o.shot = QString::fromLocal8Bit(argv[++i]);
    } else {
      return usage();
    }
  }

  const screens::ScreenCatalog catalog = screens::allScreens();
  if (o.list) {
    for (const screens::ScreenEntry& e : catalog.entries()) std::printf("%s\n", e.id.c_str());
    return 0;
  }
  const screens::ScreenEntry* entry = o.screen.empty() ? &catalog.entries().front() : catalog.find(o.screen);
  if (!entry) {
    std::fprintf(stderr, "screen_catalog: no screen named %s\n", o.screen.c_str());
    return 2;
  }

  QGuiApplication app(argc, argv);
  auto session =
      screens::CatalogSession::Open(*entry, o.persona.value_or(entry->persona.value_or(Persona::fiveDocuments)), o.dark);
  if (!session) {
    std::fprintf(stderr, "%s\n", session.error().message().c_str());
    return 1;
  }
  screens::CatalogSession& s = **session;
  if (!s.waitShown()) {
    std::fputs("screen_catalog: the window was never shown\n", stderr);
    return 1;
  }
  if (o.at > 0) s.advance(o.at);
  if (o.dump)
    for (const std::string& line : s.texts()) std::printf("%s\n", line.c_str());
  if (!o.shot.isEmpty()) {
    if (auto written = s.screenshot(o.shot); !written) {
      std::fprintf(stderr, "%s\n", written.error().message().c_str());
      return 1;
    }
  }
  if (o.dump || !o.shot.isEmpty()) return 0;
  return QGuiApplication::exec();
}
