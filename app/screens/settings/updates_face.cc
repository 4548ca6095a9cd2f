#include "app/screens/settings/updates_face.h"

#include <chrono>

#include "app/appmodel/app_model.h"
#include "app/appmodel/update_coordinator.h"
#include "app/controls/update_status.h"
#include "app/hostwire/host_action.h"
#include "app/loop/loop.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/strings/settings.h"
#include "app/strings/updates.h"

namespace fernwick::app::screens {
namespace {

appmodel::AppModel* appOf(QObject* model) {
  auto* m = qobject_cast<ModelObject*>(model);
  return m ? m->model().get() : nullptr;
}

std::optional<double> ago(const appmodel::AppModel& app, const std::optional<loop::Time>& at) {
  if (!at) return std::nullopt;
  return std::chrono::duration<double>(app.loop().Now() - *at).count();
}

std::optional<controls::UpdaterState> stateOf(const appmodel::AppModel& app) {
  const auto& u = app.updater();
  if (!u) return std::nullopt;
  return controls::UpdaterState{.prepared = u->prepared(),
                                .downloading = u->downloading(),
                                .checking = u->checking(),
                                .failedAgo = ago(app, u->failedAt()),
                                .checkedAgo = ago(app, u->checkedAt()),
                                .started = u->started(),
                                .translocatedOrReadOnly = u->isTranslocatedOrReadOnly()};
}

}  // namespace

QString UpdatesFace::heading() const { return qs(strings::Settings::title(model::SettingsPane::updates)); }

QVariantMap UpdatesFace::status(QObject* model, qint64, const QJSValue&) const {
  const appmodel::AppModel* app = appOf(model);
  if (!app) return {};
  const std::optional<controls::UpdaterState> state = stateOf(*app);
  const controls::UpdateStatusRow row =
      controls::UpdateStatus::row(state, app->isSample(), app->snapshot().update.current);
  return {{QStringLiteral("state"), qs(row.state)},
          {QStringLiteral("title"), qs(row.title)},
          {QStringLiteral("subtitle"), qs(row.subtitle)},
          {QStringLiteral("tint"), qs(row.tint)},
          {QStringLiteral("symbol"), qs(row.symbol)},
          {QStringLiteral("trailing"), qs(row.trailing)},
          {QStringLiteral("buttonEnabled"), row.buttonEnabled},
          {QStringLiteral("note"), controls::UpdateStatus::showsRestartNote(state)}};
}

void UpdatesFace::restartToUpdate(QObject* model) const {
  if (appmodel::AppModel* app = appOf(model); app && app->updater()) app->updater()->restartToUpdate();
}

void UpdatesFace::checkNow(QObject* model) const {
  if (appmodel::AppModel* app = appOf(model); app && app->updater()) app->updater()->checkNow();
}

void UpdatesFace::setAutomatic(QObject* model, bool on) const {
  appmodel::AppModel* app = appOf(model);
  if (!app) return;
  // The coordinator is held before the send, which may change the model.
  const std::shared_ptr<appmodel::UpdateCoordinator> updater = app->updater();
  app->send(appmodel::HostAction{appmodel::HostAction::setAutoUpdate{on}});
  if (updater && updater->started()) updater->setAutomatic(on);
}

QString UpdatesFace::changelog(QObject* model) const {
  const appmodel::AppModel* app = appOf(model);
  if (!app) return {};
  const std::optional<std::string> link = strings::Updates::whatsNewLink(app->snapshot().update.current);
  return link ? QString::fromStdString(*link) : QString();
}

}  // namespace fernwick::app::screens
