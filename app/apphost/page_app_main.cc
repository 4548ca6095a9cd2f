// PageAppMain, the one function the app host library exports: the launcher
// program calls it on its main thread with its loader version and the path
// of the app's app.json (not read here; its folder is the app's first
// window folder). It runs the whole app: checks the loader, reads the
// window's secret from standard input and hands the rest to LauncherApp.
// 0 once the app ended, 3 for a loader too old.
#include <QGuiApplication>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/apphost/app_ui.h"
#include "app/apphost/launcher_app.h"
#include "app/apphost/launcher_info.h"
#include "app/apphost/words.h"

namespace {

using namespace fernwick::apphost;

std::string Name() {
  const char* v = std::getenv("FERNWICK_APP_NAME");
  return v != nullptr ? v : "";
}

// The web engine's sandbox cannot run for root (the tests' containers).
void PrepareEngine() {
  if (::geteuid() == 0) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + (flags.isEmpty() ? "" : " ") + "--no-sandbox");
  }
  QtWebEngineQuick::initialize();
}

int Run(int loader, const char* app_json, std::vector<std::string>& removed) {
  static int argc = 1;
  static char arg0[] = "fernwick-pageapp";
  static char* argv[] = {arg0, nullptr};
  PrepareEngine();
  QGuiApplication app(argc, argv);
  if (loader < 1) {
    ShowAlert(LoaderTooOld(Name()), DarkDesktop());
    return 3;
  }
  // Writes to a core that went away fail instead of ending the app.
  std::signal(SIGPIPE, SIG_IGN);
  // The core writes the secret on standard input; a terminal gives none.
  const std::string secret = ::isatty(0) ? "" : ReadSecret(0);
  // Standard output is the core's pipe, which the core reads until the
  // socket stands for this window: it is kept open, and nothing else is
  // written there.
  static const int kept_output = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  (void)kept_output;
  if (int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    ::dup2(null, 1);
    ::close(null);
  }
  const std::string data_dir = app_json != nullptr ? std::filesystem::path(app_json).parent_path().string() : "";
  LauncherApp launcher(LauncherInfo::Read(), Name(), secret, data_dir);
  if (launcher.Start()) app.exec();
  removed = launcher.Removed();
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int PageAppMain(int loader, const char* app_json) {
  std::vector<std::string> removed;
  const int code = Run(loader, app_json, removed);
  // Once the application and its web engine are over.
  std::error_code ec;
  // A folder whose app.json is still there is the core's to keep.
  for (const std::string& folder : removed)
    if (!std::filesystem::exists(folder + "/app.json", ec)) std::filesystem::remove_all(folder, ec);
  return code;
}
