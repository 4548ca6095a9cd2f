// WindowMethods: what an app page's "app" calls do to its own window once
// the core allowed them: setTitle, getBounds and setBounds (the frame in
// the page's coordinates, method_rules.h), setBadge (the launcher count of
// the app's desktop entry, com.canonical.Unity.LauncherEntry on the
// session bus; launchers show counts only, so other texts clear it) and
// focus (the window shown and made active after one of the app's own
// shortcuts or tray entries, else raised when the app is active, else its
// attention request).
#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class QWindow;

namespace fernwick::apphost {

class WindowMethods {
 public:
  struct Hooks {
    std::function<QWindow*()> window;  // none once it is gone
    QString app_name;
    QString desktop_id;  // the app's desktop entry, "fernwick-pageapp-<id>.desktop"
    // Whether the person just used one of the app's shortcuts or tray
    // entries (absent: no).
    std::function<bool()> consume_gesture;
    // Shows the window and makes it active (absent: nothing).
    std::function<void()> open;
  };
  explicit WindowMethods(Hooks hooks) : hooks_(std::move(hooks)) {}

  // The page's answer to method with args; none when the window is gone.
  std::optional<QJsonObject> Run(const QString& method, const QJsonObject& args);

 private:
  void SetBounds(QWindow* window, const QJsonObject& args);
  void SetBadge(const QJsonObject& args);
  void Focus(QWindow* window);

  Hooks hooks_;
};

}  // namespace fernwick::apphost
