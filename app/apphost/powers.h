// Powers: what an app's window does itself for its page once the core has
// allowed a call and marked its reply native: notifications, global
// shortcuts, the tray item with its menu (and keeping the app running in
// the tray when its window closes), the page's own menus in the window's
// menu bar, staying above other windows, and the clipboard's text. One per
// window process; everything runs on the main thread.
//
// Answers are the page's: {"ok":true,"value":…} or {"ok":false,"code":…}
// with a "message" for some. Texts too long are cut, extra entries left
// off, wrong types count as absent; the core refused what is outside its
// own limits before.
//
// Shortcuts are grabs on the X display (hot_keys.h) numbered 1, 2, … in the
// order asked, their ids "s1", "s2", …; a number is used up by every
// attempt that parsed, also one the display refused; under Wayland every
// attempt is "unavailable". A shortcut press or a pick in the tray menu
// lets the page bring its window forward once within 2 s
// (ConsumeUserGesture).
#pragma once

#include <QDBusConnection>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QWindow>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/apphost/menu_entries.h"

namespace fernwick::apphost {

class HotKeys;
class Notifier;
class TrayItem;

class Powers : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    // Sends the page the signal {"kind":"signal","name":name,"id":id}.
    std::function<void(const QString& name, const QString& id)> signal;
    // Asks the app to quit (the page is asked to save first).
    std::function<void()> quit;
    // Shows the window and makes it active.
    std::function<void()> open;
    // The page's menus changed (ForWindow's form): the window's menu bar
    // shows them before its Window menu.
    std::function<void(const QVariantList& menus)> pageMenus;
  };
  // app_id: the installed app's id; app_name: its name for people; icon:
  // the app's icon file; bus: the session bus notifications and the tray
  // go over.
  Powers(std::string app_id, QString app_name, QString icon, QDBusConnection bus, QObject* parent = nullptr);
  ~Powers() override;

  void SetWindow(QWindow* window) { window_ = window; }
  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  using Done = std::function<void(QJsonObject)>;
  // Carries out power.method; done gets the answer, at once but for
  // notifications ("invalid" for what the window does not carry out).
  void Act(const QString& power, const QString& method, const QJsonObject& args, Done done);
  // Whether power.method is one the window carries out itself.
  static bool Carries(const QString& power, const QString& method);
  // True at most once within 2 s of a shortcut press or a tray pick.
  bool ConsumeUserGesture();
  // The core withdrew these powers: "shortcuts" lets every grab go,
  // "always-on-top" lowers the window, "menu-bar" takes the tray item away
  // and, when the window was hidden in the tray, quits the app.
  void Drop(const QStringList& powers);
  // A new document: gestures, grabs, the tray item, the window's level and
  // the page menus go; a window hidden in the tray shows again.
  void DropAll();

  // Whether closing the window only hides it: the page asked to keep
  // running and the tray shows its item.
  bool KeepRunning() const;
  bool HiddenInTray() const { return hidden_in_tray_; }
  void SetHiddenInTray(bool hidden) { hidden_in_tray_ = hidden; }

  // The shortcut's message when the display refuses it.
  static constexpr char kTaken[] =
      "Another app or the desktop already uses this shortcut, so choose a different key combination.";
  static constexpr std::chrono::seconds kGestureLimit{2};

 public Q_SLOTS:
  // An entry of a page menu was picked.
  void PagePicked(const QString& id);

 private:
  using Step = void (*)(Powers&, const QJsonObject& args, Done& done);
  static const std::map<QString, Step>& Steps();
  QJsonObject Register(const QJsonObject& args);
  void Unregister(const QString& id);
  void UnregisterAll();
  void SetTray(const QJsonObject& args);
  void RemoveTray();
  void SetOnTop(bool on);
  void Pressed(uint32_t n);

  std::string app_id_;
  QString app_name_, icon_;
  QDBusConnection bus_;
  QPointer<QWindow> window_;
  Hooks hooks_;

  std::unique_ptr<HotKeys> hot_keys_;
  bool hot_keys_tried_ = false;
  std::map<QString, uint32_t> shortcuts_;  // id → grab number
  uint32_t next_shortcut_ = 1;

  Notifier* notifier_ = nullptr;

  std::unique_ptr<TrayItem> tray_;
  QString tray_title_, tray_tooltip_;
  std::vector<MenuEntry> tray_entries_;
  bool keep_running_ = false;
  bool hidden_in_tray_ = false;

  std::chrono::steady_clock::time_point last_gesture_{};
};

}  // namespace fernwick::apphost
