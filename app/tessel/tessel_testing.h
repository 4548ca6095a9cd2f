// Test scenes of the kit: QML text loaded into a window of its own on the
// offscreen platform, with the items found by object name.
#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/tessel/engine_setup.h"

namespace fernwick::tessel::testing {

QQmlEngine& engine();

class Scene {
 public:
  // Loads `import QtQuick; import QtQuick.Layouts; import Tessel` and body,
  // whose root is an item; the window takes the item's size.
  explicit Scene(const std::string& body);
  ~Scene();

  QQuickItem* root() const { return root_; }
  // The item named name below the root (the root itself for "").
  QQuickItem* item(const char* name) const;
  // The root and every item below it.
  std::vector<QQuickItem*> items() const;
  // The window as drawn now.
  QImage grab();
  // A pixel of the window, opacity dropped.
  QColor pixel(int x, int y);
  // Presses and releases the left button at a point of the window.
  void click(QPointF at);
  std::string errors() const { return errors_; }

 private:
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* root_ = nullptr;
  std::string errors_;
};

// "r/g/b" of a colour, for messages that show what was seen.
std::string rgb(const QColor& c);

}  // namespace fernwick::tessel::testing
