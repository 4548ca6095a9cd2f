#include "app/screens/settings/advanced_face.h"

#include "app/appmodel/app_model.h"
#include "app/controls/settings_controls.h"
#include "app/screens/model/model_object.h"
#include "app/strings/settings.h"

namespace fernwick::app::screens {
namespace {

const appmodel::AppModel* appOf(QObject* model) {
  auto* m = qobject_cast<ModelObject*>(model);
  return m ? m->model().get() : nullptr;
}

QString dotName(controls::StatusDotKind k) {
  const std::string_view name = controls::statusDotName(k);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

QString AdvancedFace::heading() const {
  const std::string_view t = strings::Settings::title(model::SettingsPane::advanced);
  return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

QString AdvancedFace::port(QObject* model, const QJSValue&) const {
  const appmodel::AppModel* app = appOf(model);
  if (!app) return {};
  return QString::fromStdString(controls::SettingsControls::port(app->isSample(), app->snapshot().host.port));
}

QVariantMap AdvancedFace::service(QObject* model, const QJSValue&) const {
  const appmodel::AppModel* app = appOf(model);
  if (!app) return {};
  const std::string& state = app->snapshot().host.service;
  const controls::StatusLine line = app->isSample() ? controls::SettingsControls::serviceStatus("running")
                                                    : controls::SettingsControls::serviceStatus(state);
  return {{QStringLiteral("dot"), dotName(line.dot)},
          {QStringLiteral("text"), QString::fromStdString(line.text)},
          {QStringLiteral("restart"),
           controls::SettingsControls::offersServiceRestart(state, app->can("service.restart"), app->isSample())}};
}

}  // namespace fernwick::app::screens
