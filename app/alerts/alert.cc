#include "app/alerts/alert.h"

#include "app/model/host_state.h"
#include "app/strings/menu.h"
#include "app/strings/open.h"
#include "app/strings/quit.h"
#include "app/strings/texts.h"
#include "app/strings/updates.h"
#include "lib/json/writer.h"

namespace fernwick::app::alerts {

namespace {

// An alert whose buttons answer no key, as every alert but the questions.
Alert Plain(std::string operation, std::string title, std::string message, std::vector<std::string> buttons) {
  Alert a{std::move(operation), std::move(title), std::move(message), {}, std::nullopt};
  for (auto& b : buttons) a.buttons.push_back(AlertButton{std::move(b), AlertKey::none, false});
  return a;
}

std::string OK() { return std::string(strings::Open::ok); }

const char* KeyName(AlertKey k) {
  switch (k) {
    case AlertKey::returnKey: return "return";
    case AlertKey::escape: return "escape";
    case AlertKey::none: return "";
  }
  return "";
}

}  // namespace

namespace AlertOf {

Alert unsaved(const std::vector<std::string>& names) {
  return Alert{"askAboutUnsaved",
               std::string(strings::Quit::unsavedTitle),
               strings::Quit::unsavedBody(names),
               {{std::string(strings::Quit::checkAndQuit), AlertKey::returnKey, false},
                {std::string(strings::Quit::discardAndQuit), AlertKey::none, true},
                {std::string(strings::Quit::keepOpen), AlertKey::escape, false}},
               std::nullopt};
}

Alert runningWork() {
  Alert a = Plain("askAboutRunningWork", std::string(strings::Updates::runningWorkTitle),
                  std::string(strings::Updates::runningWorkBody),
                  {std::string(strings::Updates::restartAnyway), std::string(strings::Quit::cancel)});
  a.buttons[0].destructive = true;
  a.buttons[1].key = AlertKey::escape;
  return a;
}

Alert updateNotStarted() {
  return Plain("updateNotStarted", std::string(strings::Updates::notStartedTitle),
               std::string(strings::Updates::notStartedBody), {OK()});
}

Alert restartFailed() {
  return Plain("restartFailed", std::string(strings::Updates::restartFailedTitle),
               std::string(strings::Updates::restartFailedBody), {OK()});
}

Alert checkFailed() {
  return Plain("checkEnded", std::string(strings::Updates::failedAlertTitle),
               std::string(strings::Updates::failedAlertBody), {OK()});
}

Alert checkLatest(const std::string& currentVersion) {
  return Plain("checkEnded", std::string(strings::Updates::latestAlertTitle),
               strings::Updates::latestAlertBody(model::UpdateState::shortVersion(currentVersion)), {OK()});
}

Alert portTaken(int64_t port) {
  return Plain("portTaken", strings::Quit::portTakenTitle(port), std::string(strings::Quit::portTakenMessage),
               {std::string(strings::Menu::quit)});
}

Alert cantOpen(const std::string& name, const std::string& text) {
  return Plain("cantOpen", strings::Open::cantOpenTitle(name),
               text.empty() ? std::string(strings::Open::cantOpenFallback) : text, {OK()});
}

Alert cantInstall(const std::string& name, const std::string& text) {
  return Plain("cantInstall", strings::Open::cantInstallTitle(name),
               text.empty() ? std::string(strings::Open::cantInstallFallback) : text, {OK()});
}

Alert finishingUp(int64_t files) {
  Alert a = Plain("finishingUp", std::string(strings::Quit::finishingTitle), strings::Quit::uploading(files),
                  {std::string(strings::Quit::quitNow)});
  a.closesAfter = 4.0;
  return a;
}

Alert legacyStillRunning() {
  // Fixed here rather than in the text table: the older copy's words.
  Alert a = Plain("legacyStillRunning", "Fernwick is already running",
                  "Quit the older Fernwick in the tray, then open this one again.", {OK()});
  a.buttons[0].key = AlertKey::returnKey;
  return a;
}

}  // namespace AlertOf

std::string AlertTraceLine(const Alert& alert) {
  json::Object o;
  o.Set("operation", json::Value(alert.operation));
  o.Set("title", json::Value(alert.title));
  o.Set("message", json::Value(alert.message));
  json::Array buttons;
  for (const AlertButton& b : alert.buttons) {
    json::Object ob;
    ob.Set("title", json::Value(b.title));
    ob.Set("key", json::Value(std::string(KeyName(b.key))));
    ob.Set("destructive", json::Value(b.destructive));
    buttons.push_back(json::Value(std::move(ob)));
  }
  o.Set("buttons", json::Value(std::move(buttons)));
  json::WriteOptions opts = json::GoNoHtmlOptions();
  opts.key_order = json::KeyOrder::kSorted;
  return "alert " + json::Write(json::Value(std::move(o)), opts).value_or("{}");
}

}  // namespace fernwick::app::alerts
