#include "app/screens/shell/alert_samples.h"

#include <QVariantList>

#include <functional>
#include <utility>

namespace fernwick::app::screens {

namespace {

using alerts::Alert;
namespace AlertOf = alerts::AlertOf;

QString KeyName(alerts::AlertKey k) {
  switch (k) {
    case alerts::AlertKey::returnKey: return QStringLiteral("return");
    case alerts::AlertKey::escape: return QStringLiteral("escape");
    case alerts::AlertKey::none: return {};
  }
  return {};
}

const std::vector<std::pair<std::string, std::function<Alert()>>>& Samples() {
  static const std::vector<std::pair<std::string, std::function<Alert()>>> samples = {
      {"askAboutUnsaved", [] { return AlertOf::unsaved({"a.html", "b.html"}); }},
      {"askAboutRunningWork", [] { return AlertOf::runningWork(); }},
      {"updateNotStarted", [] { return AlertOf::updateNotStarted(); }},
      {"restartFailed", [] { return AlertOf::restartFailed(); }},
      {"checkEnded.latest", [] { return AlertOf::checkLatest("2.1.0"); }},
      {"checkEnded.failed", [] { return AlertOf::checkFailed(); }},
      {"portTaken", [] { return AlertOf::portTaken(4545); }},
      {"cantOpen", [] { return AlertOf::cantOpen("notes.html", ""); }},
      {"cantInstall", [] { return AlertOf::cantInstall("notes.html", ""); }},
      {"finishingUp", [] { return AlertOf::finishingUp(3); }},
      {"legacyStillRunning", [] { return AlertOf::legacyStillRunning(); }},
  };
  return samples;
}

}  // namespace

QVariantMap AlertValue(const Alert& alert) {
  QVariantList buttons;
  for (const alerts::AlertButton& b : alert.buttons) {
    buttons.push_back(QVariantMap{{QStringLiteral("title"), QString::fromStdString(b.title)},
                                  {QStringLiteral("key"), KeyName(b.key)},
                                  {QStringLiteral("destructive"), b.destructive}});
  }
  return {{QStringLiteral("title"), QString::fromStdString(alert.title)},
          {QStringLiteral("message"), QString::fromStdString(alert.message)},
          {QStringLiteral("buttons"), buttons}};
}

std::vector<std::string> AlertSampleOperations() {
  std::vector<std::string> out;
  for (const auto& [op, make] : Samples()) out.push_back(op);
  return out;
}

QVariantMap AlertSamples::of(const QString& operation) const {
  for (const auto& [op, make] : Samples())
    if (operation.toStdString() == op) return AlertValue(make());
  return {};
}

}  // namespace fernwick::app::screens
