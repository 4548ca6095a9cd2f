// One screen of the catalogue shown as a window on the sample host: the
// sample app (app/screens/sample_app.h), the screen's Model over its app
// model, and the window in the kit's root, light or dark.
#pragma once

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "app/qtloop/qt_loop.h"
#include "app/screens/model/model_object.h"
#include "app/screens/sample_app.h"
#include "app/screens/catalog/screen_catalog.h"
#include "lib/base/error.h"

namespace fernwick::app::screens {

class CatalogSession {
 public:
  // Loads entry's window; an error starting "screen_catalog: " when its QML
  // does not load.
  static base::Result<std::unique_ptr<CatalogSession>> Open(const ScreenEntry& entry, model::Persona persona,
                                                           bool dark);
  ~CatalogSession();

  QQuickWindow* window() const { return window_; }
  QQuickItem* screen() const { return screen_; }
  // Waits (a bounded real time) for the window system to show the window.
  bool waitShown();
  // Moves the fake clock by seconds, running what falls due on the way.
  void advance(double seconds);
  std::vector<std::string> texts() const;
  // Writes the window as a PNG; a screen with a `page` item is shown whole,
  // the window taking the page's size.
  base::Result<void> screenshot(const QString& file);

 private:
  CatalogSession(model::Persona persona, const ScreenEntry& entry);
  void settle();

  SampleApp app_;
  // Posts to the loop run from Qt's event loop as they arrive.
  qtloop::QtLoopDriver driver_{qtloop::HooksOf(app_.loop())};
  QQmlApplicationEngine engine_;
  std::unique_ptr<ModelObject> face_;
  QQuickWindow* window_ = nullptr;
  QQuickItem* screen_ = nullptr;
};

}  // namespace fernwick::app::screens
