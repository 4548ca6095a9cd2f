#include "app/screens/shell/shell_texts.h"

#include <QVariantList>

#include "app/appmodel/app_model.h"
#include "app/controls/request_controls.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/snapshot_values.h"
#include "app/strings/preview.h"
#include "app/strings/settings.h"

namespace fernwick::app::screens {
namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QString ShellTexts::paneTitle(const QJSValue& route) const {
  model::SettingsPane pane = model::SettingsPane::general;
  if (auto v = jsonValue(route))
    if (auto r = model::SettingsRoute::FromJSON(*v, coding::Path())) pane = r->pane();
  return qs(strings::Settings::title(pane));
}

QVariantMap ShellTexts::request(QObject* model, const QString& itemID, const QJSValue&) const {
  QVariantMap out{{QStringLiteral("title"), QString()}, {QStringLiteral("choices"), QVariantList()}};
  auto* face = qobject_cast<ModelObject*>(model);
  if (!face) return out;
  const model::HostSnapshot& s = face->model()->snapshot();
  const std::string id = itemID.toStdString();
  for (const model::WaitingItem& item : s.waiting) {
    if (item.id != id) continue;
    for (const model::ProgramRequest& r : s.requests) {
      if (r.id != item.subjectID) continue;
      QVariantList choices;
      for (const std::string& answer : controls::RequestControls::answers(r, s.isSample)) {
        auto c = controls::RequestControls::choice(answer, r, s.isSample);
        if (!c) continue;
        choices.push_back(QVariantMap{{QStringLiteral("answer"), QString::fromStdString(c->answer)},
                                      {QStringLiteral("title"), QString::fromStdString(c->title)},
                                      {QStringLiteral("large"), c->look == controls::RequestChoice::Look::large}});
      }
      out[QStringLiteral("title")] = qs(strings::Preview::requestKind(r.kind));
      out[QStringLiteral("choices")] = choices;
      return out;
    }
  }
  return out;
}

}  // namespace fernwick::app::screens
