#include "app/apphost/powers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>

#include <cstdio>
#include <optional>

#include "app/apphost/hot_keys.h"
#include "app/apphost/key_grab.h"
#include "app/apphost/notifier.h"
#include "app/apphost/page_texts.h"
#include "app/apphost/tray_item.h"
#include "core/apps/shortcuts/accelerator.h"

namespace fernwick::apphost {

namespace {

QJsonObject Ok(QJsonValue value = QJsonValue::Null) { return {{"ok", true}, {"value", value}}; }
QJsonObject Fail(const char* code) { return {{"ok", false}, {"code", code}}; }

}  // namespace

Powers::Powers(std::string app_id, QString app_name, QString icon, QDBusConnection bus, QObject* parent)
    : QObject(parent), app_id_(std::move(app_id)), app_name_(std::move(app_name)), icon_(std::move(icon)), bus_(bus) {
  notifier_ = new Notifier(bus_, app_name_, icon_, QString::fromStdString("fernwick-pageapp-" + app_id_), this);
  notifier_->OnClicked([this](const QString& tag) {
    if (hooks_.open) hooks_.open();
    if (hooks_.signal) hooks_.signal(QStringLiteral("notification"), tag);
  });
}

Powers::~Powers() = default;

// What the window carries out itself, by "power.method": Act and Carries
// read this one table.
const std::map<QString, Powers::Step>& Powers::Steps() {
  static const std::map<QString, Step> kSteps = {
      {QStringLiteral("notifications.show"),
       [](Powers& p, const QJsonObject& args, Done& done) {
         p.notifier_->Show(TextMember(args, "title"), TextMember(args, "body"), TextMember(args, "tag"), std::move(done));
       }},
      {QStringLiteral("clipboard.writeText"),
       [](Powers&, const QJsonObject& args, Done& done) {
         if (QClipboard* c = QGuiApplication::clipboard()) c->setText(TextMember(args, "text"));
         done(Ok());
       }},
      {QStringLiteral("clipboard.readText"),
       [](Powers&, const QJsonObject&, Done& done) {
         QClipboard* c = QGuiApplication::clipboard();
         done(Ok(c != nullptr ? c->text() : QString()));
       }},
      {QStringLiteral("shortcuts.register"),
       [](Powers& p, const QJsonObject& args, Done& done) { done(p.Register(args)); }},
      {QStringLiteral("shortcuts.unregister"),
       [](Powers& p, const QJsonObject& args, Done& done) {
         p.Unregister(TextMember(args, "id"));
         done(Ok());
       }},
      {QStringLiteral("shortcuts.unregisterAll"),
       [](Powers& p, const QJsonObject&, Done& done) {
         p.UnregisterAll();
         done(Ok());
       }},
      {QStringLiteral("menu-bar.set"),
       [](Powers& p, const QJsonObject& args, Done& done) {
         p.SetTray(args);
         done(Ok());
       }},
      {QStringLiteral("menu-bar.remove"),
       [](Powers& p, const QJsonObject&, Done& done) {
         const bool was_hidden = p.hidden_in_tray_;
         p.RemoveTray();
         if (was_hidden && p.hooks_.open) p.hooks_.open();
         done(Ok());
       }},
      {QStringLiteral("always-on-top.set"),
       [](Powers& p, const QJsonObject& args, Done& done) {
         p.SetOnTop(args.value(QStringLiteral("on")).toBool(false));
         done(Ok());
       }},
      {QStringLiteral("app.setMenu"),
       [](Powers& p, const QJsonObject& args, Done& done) {
         const std::vector<PageMenu> menus = PageMenusOf(args.value(QStringLiteral("sections")));
         if (p.hooks_.pageMenus) p.hooks_.pageMenus(ForWindow(menus));
         done(Ok());
       }},
  };
  return kSteps;
}

bool Powers::Carries(const QString& power, const QString& method) {
  return Steps().contains(power + u'.' + method);
}

void Powers::Act(const QString& power, const QString& method, const QJsonObject& args, Done done) {
  const auto it = Steps().find(power + u'.' + method);
  if (it == Steps().end()) return done(Fail("invalid"));
  it->second(*this, args, done);
}

QJsonObject Powers::Register(const QJsonObject& args) {
  const std::optional<pageapps::Accelerator> combo = pageapps::ParseAccelerator(TextMember(args, "accelerator").toStdString());
  if (!combo || !combo->GlobalAllowedOn("linux")) return Fail("invalid");
  const uint32_t n = next_shortcut_++;
  if (!hot_keys_tried_) {
    hot_keys_tried_ = true;
    hot_keys_ = HotKeys::OnDisplay([this](uint32_t pressed) { Pressed(pressed); });
  }
  if (!hot_keys_ || !hot_keys_->Grab(n, GrabOf(*combo)))
    return {{"ok", false}, {"code", "unavailable"}, {"message", kTaken}};
  const QString id = QStringLiteral("s%1").arg(n);
  shortcuts_[id] = n;
  return Ok(QJsonObject{{"id", id}});
}

void Powers::Unregister(const QString& id) {
  const auto it = shortcuts_.find(id);
  if (it == shortcuts_.end()) return;
  if (hot_keys_) hot_keys_->Release(it->second);
  shortcuts_.erase(it);
}

void Powers::UnregisterAll() {
  if (hot_keys_)
    for (const auto& [id, n] : shortcuts_) hot_keys_->Release(n);
  shortcuts_.clear();
}

void Powers::Pressed(uint32_t n) {
  for (const auto& [id, held] : shortcuts_) {
    if (held != n) continue;
    last_gesture_ = std::chrono::steady_clock::now();
    if (hooks_.signal) hooks_.signal(QStringLiteral("shortcut"), id);
    return;
  }
}

bool Powers::ConsumeUserGesture() {
  if (last_gesture_ == std::chrono::steady_clock::time_point{} ||
      std::chrono::steady_clock::now() - last_gesture_ >= kGestureLimit)
    return false;
  last_gesture_ = {};
  return true;
}

void Powers::SetTray(const QJsonObject& args) {
  if (const QJsonValue v = args.value(QStringLiteral("title")); v.isString()) tray_title_ = FirstChars(v.toString(), 30);
  if (const QJsonValue v = args.value(QStringLiteral("tooltip")); v.isString())
    tray_tooltip_ = FirstChars(v.toString(), 120);
  if (const QJsonValue v = args.value(QStringLiteral("menu")); v.isArray()) tray_entries_ = EntriesOf(v);
  if (!tray_) {
    std::string why;
    TrayItem::Picks picks;
    picks.entry = [this](const QString& id) {
      last_gesture_ = std::chrono::steady_clock::now();
      if (hooks_.signal) hooks_.signal(QStringLiteral("menu-bar"), id);
    };
    picks.open = [this] {
      if (hooks_.open) hooks_.open();
    };
    picks.quit = [this] {
      if (hooks_.quit) hooks_.quit();
    };
    tray_ = TrayItem::Connect(app_id_, QImage(icon_), std::move(picks), &why);
    if (!tray_) std::fprintf(stderr, "fernwick-pageapp: no tray item: %s\n", why.c_str());
  }
  if (tray_) {
    tray_->SetLook(tray_title_.isEmpty() ? app_name_ : tray_title_, tray_tooltip_);
    tray_->SetMenu(tray_entries_, app_name_);
  }
  if (const QJsonValue v = args.value(QStringLiteral("keepRunning")); v.isBool()) keep_running_ = v.toBool();
}

void Powers::RemoveTray() {
  tray_.reset();
  tray_title_.clear();
  tray_tooltip_.clear();
  tray_entries_.clear();
  keep_running_ = false;
}

bool Powers::KeepRunning() const { return keep_running_ && tray_ != nullptr; }

void Powers::SetOnTop(bool on) {
  if (window_ && window_->flags().testFlag(Qt::WindowStaysOnTopHint) != on)
    window_->setFlag(Qt::WindowStaysOnTopHint, on);
}

void Powers::PagePicked(const QString& id) {
  if (hooks_.signal) hooks_.signal(QStringLiteral("menu"), id);
}

void Powers::Drop(const QStringList& powers) {
  for (const QString& p : powers) {
    if (p == QStringLiteral("shortcuts")) {
      UnregisterAll();
    } else if (p == QStringLiteral("always-on-top")) {
      SetOnTop(false);
    } else if (p == QStringLiteral("menu-bar")) {
      const bool was_hidden = hidden_in_tray_;
      RemoveTray();
      // Nothing is left to show the app with.
      if (was_hidden && hooks_.quit) hooks_.quit();
    }
  }
}

void Powers::DropAll() {
  last_gesture_ = {};
  UnregisterAll();
  RemoveTray();
  SetOnTop(false);
  if (hooks_.pageMenus) hooks_.pageMenus({});
  if (hidden_in_tray_ && hooks_.open) hooks_.open();
}

}  // namespace fernwick::apphost
