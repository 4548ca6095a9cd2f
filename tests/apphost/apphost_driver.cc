// apphost_driver LIBRARY LOADER OUT [keep]: loads the app host library as the
// launcher does (without its checks) and calls PageAppMain(LOADER, "") on
// the main thread, as a person would see it: each window the library shows
// is written to OUT as "window <title>", "starting <title>" (the starting
// screen) or "alert <heading>|<detail>" lines (the first alert also as
// OUT.png) and then closed, as if its close box were pressed (with "keep",
// app windows are left open). DRIVER_ANSWERS, a comma-separated list of
// button numbers, answers the alerts in their order with those buttons
// instead (-1 closes). DRIVER_APP_JSON: the app.json path handed over in
// place of "" (the app's window folder is its folder). DRIVER_PICTURES and DRIVER_DARK: below. Prints PageAppMain's result on the standard output
// it was started with.
#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QMetaObject>
#include <QUrl>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>
#include <string>

namespace {

std::string out_path;
bool shot = false, keep = false;
std::vector<int> answers;
size_t alerts = 0;
// DRIVER_PICTURES: each window seen is also drawn into <it>-<n>.png.
std::string pictures;
int drawn = 0;

void Draw(QWindow* w) {
  auto* q = qobject_cast<QQuickWindow*>(w);
  if (pictures.empty() || q == nullptr) return;
  q->grabWindow().save(QString::fromStdString(pictures + "-" + std::to_string(++drawn) + ".png"));
}

void Look() {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (!w->isVisible() || !w->isExposed() || w->property("driverSeen").toBool()) continue;
    std::ofstream out(out_path, std::ios::app);
    QVariant heading = w->property("heading");
    if (heading.isValid()) {
      out << "alert " << heading.toString().toStdString() << "|" << w->property("detail").toString().toStdString()
          << "\n";
      if (!shot) {
        if (auto* q = qobject_cast<QQuickWindow*>(w)) shot = q->grabWindow().save(QString::fromStdString(out_path + ".png"));
      }
      Draw(w);
      const int answer = alerts < answers.size() ? answers[alerts] : -1;
      alerts++;
      if (answer >= 0) {
        w->setProperty("driverSeen", true);
        QMetaObject::invokeMethod(w, "answer", Q_ARG(QVariant, QVariant(answer)));
        continue;
      }
    } else if (w->property("starting").toBool() && w->property("address").toUrl().isEmpty()) {
      // Looked at again once it shows the page.
      if (!w->property("driverStarting").toBool()) {
        out << "starting " << w->title().toStdString() << "\n";
        Draw(w);
      }
      w->setProperty("driverStarting", true);
      continue;
    } else {
      out << "window " << w->title().toStdString() << "\n";
      if (keep) {
        w->setProperty("driverSeen", true);
        continue;
      }
    }
    // Pressed once: a window that asks the page first stays until it ends.
    w->setProperty("driverSeen", true);
    w->close();
  }
}

// Runs on the main thread as soon as the library makes its application.
// DRIVER_DARK gives it a dark desktop's colours.
void Watch() {
  if (std::getenv("DRIVER_DARK") != nullptr) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x26));
    dark.setColor(QPalette::WindowText, Qt::white);
    QGuiApplication::setPalette(dark);
  }
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, &Look);
  timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Watch)

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fputs("usage: apphost_driver LIBRARY LOADER OUT [keep]\n", stderr);
    return 2;
  }
  out_path = argv[3];
  if (const char* p = std::getenv("DRIVER_PICTURES")) pictures = p;
  if (const char* list = std::getenv("DRIVER_ANSWERS")) {
    std::stringstream in(list);
    for (std::string n; std::getline(in, n, ',');) answers.push_back(std::atoi(n.c_str()));
  }
  keep = argc == 5 && std::string(argv[4]) == "keep";
  void* lib = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "apphost_driver: %s\n", ::dlerror());
    return 2;
  }
  auto main_fn = reinterpret_cast<int (*)(int, const char*)>(::dlsym(lib, "PageAppMain"));
  if (main_fn == nullptr) return 2;
  // The library sends standard output to /dev/null: the result goes to
  // the one the driver was started with.
  const int out = ::dup(1);
  const char* app_json = std::getenv("DRIVER_APP_JSON");
  const int result = main_fn(std::atoi(argv[2]), app_json != nullptr ? app_json : "");
  const std::string line = std::to_string(result) + "\n";
  return ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}
