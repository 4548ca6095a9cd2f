#include "app/screens/catalog_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include "app/screens/screen_dump.h"
#include "app/tessel/color_scheme.h"
#include "app/tessel/engine_setup.h"
#include "lib/json/writer.h"

namespace fernwick::app::screens {
namespace {

// The entry's text properties as QML lines, each value a string literal
// (JSON's quoting is JavaScript's).
std::string properties(const ScreenEntry& e) {
  std::string out;
  for (const auto& [name, value] : e.texts)
    out += "            " + name + ": " + json::Write(json::Value(value)).value_or("\"\"") + "\n";
  return out;
}

// The window of an entry: the screen's type in the kit's root, filling it,
// given the window's Model from the start when it reads one.
QByteArray windowQml(const ScreenEntry& e) {
  std::string qml = "import QtQuick\nimport QtQuick.Window\nimport Tessel\n";
  if (e.module != "Tessel") qml += "import " + e.module + "\n";
  qml += "Window {\n    id: window\n    property QtObject appModel\n    width: " + std::to_string(e.width) +
         "\n    height: " + std::to_string(e.height) + "\n    visible: true\n    title: \"" + e.id +
         "\"\n    TesselRoot {\n        fillsWindow: true\n        " + e.type +
         " {\n            objectName: \"screen\"\n            anchors.fill: parent\n" +
         (e.takesModel ? "            model: window.appModel\n" : "") + properties(e) + "        }\n    }\n}\n";
  return QByteArray::fromStdString(qml);
}

}  // namespace

CatalogSession::CatalogSession(model::Persona persona, const ScreenEntry& entry) : app_(persona, entry) {}

CatalogSession::~CatalogSession() {
  // The window and its bindings go before the Model they read.
  for (QObject* o : engine_.rootObjects()) delete o;
  face_.reset();
}

base::Result<std::unique_ptr<CatalogSession>> CatalogSession::Open(const ScreenEntry& entry, model::Persona persona,
                                                                   bool dark) {
  std::unique_ptr<CatalogSession> s(new CatalogSession(persona, entry));
  s->settle();
  tessel::installTessel(s->engine_);
  s->face_ = std::make_unique<ModelObject>(s->app_.model(), s->engine_);
  QString problems;
  const QMetaObject::Connection heard = QObject::connect(
      &s->engine_, &QQmlApplicationEngine::warnings, [&problems](const QList<QQmlError>& errors) {
        for (const QQmlError& e : errors) problems += e.toString() + "\n";
      });
  s->engine_.setInitialProperties({{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(s->face_.get())}});
  s->engine_.loadData(windowQml(entry), QUrl(QStringLiteral("file:///screen_catalog/") + QString::fromStdString(entry.id)));
  QObject::disconnect(heard);
  if (s->engine_.rootObjects().isEmpty())
    return base::Fail("screen_catalog: the screen " + entry.id + " did not load\n" + problems.toStdString());
  s->window_ = qobject_cast<QQuickWindow*>(s->engine_.rootObjects().first());
  s->screen_ = s->window_ ? s->window_->findChild<QQuickItem*>(QStringLiteral("screen")) : nullptr;
  if (!s->screen_) return base::Fail("screen_catalog: the screen " + entry.id + " has no window");
  if (const auto& item = s->app_.itemID()) s->screen_->setProperty("itemID", QString::fromStdString(*item));
  if (dark) {
    const int id = qmlTypeId("Tessel", 1, 0, "TesselScheme");
    auto* scheme = id < 0 ? nullptr : s->engine_.singletonInstance<tessel::TesselScheme*>(id);
    if (!scheme) return base::Fail("screen_catalog: no colour scheme to set");
    scheme->setDark(true);
  }
  s->settle();
  return s;
}

void CatalogSession::settle() {
  // What is due now, and what that makes due, bounded: work that keeps
  // posting itself runs on from the event loop.
  for (int round = 0; round < 64 && app_.loop().RunDue() > 0; ++round) {
  }
  QCoreApplication::processEvents();
}

bool CatalogSession::waitShown() {
  QElapsedTimer shown;
  shown.start();
  while (!window_->isExposed() && shown.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  settle();
  return window_->isExposed();
}

void CatalogSession::advance(double seconds) {
  app_.advance(seconds);
  settle();
}

std::vector<std::string> CatalogSession::texts() const { return visibleTexts(screen_); }

base::Result<void> CatalogSession::screenshot(const QString& file) {
  auto* page = screen_->property("page").value<QQuickItem*>();
  if (page) {
    const QSize size(static_cast<int>(page->width()), static_cast<int>(page->height()));
    window_->resize(size);
    // Bounded wait for the window system to give the window its new size
    // and for a frame drawn at that size.
    bool drawn = false;
    QMetaObject::Connection c = QObject::connect(window_, &QQuickWindow::frameSwapped, [&] {
      drawn = window_->contentItem()->height() == size.height() && window_->isExposed();
    });
    QElapsedTimer shown;
    shown.start();
    while (!drawn && shown.elapsed() < 20000) {
      window_->update();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QObject::disconnect(c);
    if (!drawn) return base::Fail("screen_catalog: the window never took the page's size");
  }
  settle();
  QImage image = window_->grabWindow();
  if (image.isNull() || !image.save(file, "PNG"))
    return base::Fail("screen_catalog: could not write " + file.toStdString());
  return {};
}

}  // namespace fernwick::app::screens
