// PageAppMain, the one function the app host library exports: the launcher
// program calls it on its main thread with its loader version and the path
// of the app's app.json (not read here). It runs the whole app: checks the
// loader and the owner, reads the window's secret from standard input, says
// hello on the core's launcher socket and opens the app's window for a
// launch, or shows the refusal. 0 once the app ended, 3 for a loader too old.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQuickWindow>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/apphost/app_ui.h"
#include "app/apphost/host_link.h"
#include "app/apphost/launcher_info.h"
#include "app/apphost/words.h"

namespace {

using namespace fernwick::apphost;

std::string Name() {
  const char* v = std::getenv("FERNWICK_APP_NAME");
  return v != nullptr ? v : "";
}

int Refused(std::string_view code, std::string_view path = {}) {
  ShowAlert(Refusal(code, Name(), path), DarkDesktop());
  return 0;
}

int Run(int loader) {
  static int argc = 1;
  static char arg0[] = "fernwick-pageapp";
  static char* argv[] = {arg0, nullptr};
  QGuiApplication app(argc, argv);
  if (loader < 1) {
    ShowAlert(LoaderTooOld(Name()), DarkDesktop());
    return 3;
  }
  auto info = LauncherInfo::Read();
  if (!info) return Refused("failed");
  if (!info->owner_uid.empty() && info->owner_uid != std::to_string(::getuid())) return Refused("otherAccount");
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
  auto link = HostLink::Connect(info->socket_path);
  if (!link) return Refused("noHost");
  auto launch = (*link)->Hello(info->install_id, ::getpid(), secret);
  if (!launch) return Refused("failed");
  if (launch->type != "launch") return Refused(launch->code.value_or("failed"), launch->path.value_or(""));

  std::fprintf(stderr, "fernwick-pageapp: %s opens %s%s\n", launch->title.value_or("").c_str(),
               launch->url.value_or("").c_str(), launch->window_key ? " with its window key" : "");
  // Until the window shows the page, the app's window is an empty one with
  // the app's title; the core's lines wait for it.
  QQuickWindow window;
  window.setTitle(QString::fromStdString(launch->title.value_or(AppName(Name()))));
  window.resize(launch->window && launch->window->width ? *launch->window->width : 900,
                launch->window && launch->window->height ? *launch->window->height : 640);
  window.show();
  QObject::connect(&window, &QWindow::visibleChanged, &app, [](bool visible) {
    if (!visible) QCoreApplication::quit();
  });
  // The core's lines are handled on the main thread. An empty window has
  // nothing unsaved: a flush is answered saved, a quit ends the app, and so
  // does the core's end.
  HostLink* to_core = link->get();
  (*link)->Listen([&app, to_core](std::optional<std::string> line) {
    QMetaObject::invokeMethod(&app, [to_core, line = std::move(line)] {
      auto in = line ? DecodeIncoming(*line) : std::nullopt;
      if (!line || (in && in->type == "push" && in->name == "quit")) return QCoreApplication::quit();
      if (in && in->type == "push" && in->name == "flush") to_core->Send(Outgoing{"flushed", {}, true});
    }, Qt::QueuedConnection);
  });
  app.exec();
  link->reset();
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int PageAppMain(int loader, const char* /*app_json*/) {
  return Run(loader);
}
