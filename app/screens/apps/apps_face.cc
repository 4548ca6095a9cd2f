#include "app/screens/apps/apps_face.h"

#include <QFile>
#include <QJSEngine>
#include <QPointer>

#include "app/appmodel/app_model.h"
#include "app/appmodel/folder_chooser.h"
#include "app/controls/app_rows.h"
#include "app/controls/page_text.h"
#include "app/controls/running_items.h"
#include "app/loop/loop.h"
#include "app/model/grants.h"
#include "app/model/installed_app.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/snapshot_values.h"
#include "app/strings/apps.h"
#include "app/strings/preview.h"

namespace fernwick::app::screens {
namespace {

namespace Apps = controls::AppsControls;
using controls::RequestControls::cleanText;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

appmodel::AppModel* appOf(QObject* model) {
  auto* m = qobject_cast<ModelObject*>(model);
  return m ? m->model().get() : nullptr;
}

// The record of a copy the pane holds, none when it does not read.
template <typename R>
std::optional<R> recordOf(const QJSValue& v) {
  if (v.isNull() || v.isUndefined()) return std::nullopt;
  auto j = jsonValue(v);
  if (!j) return std::nullopt;
  auto r = R::FromJSON(*j, coding::Path());
  if (!r) return std::nullopt;
  return std::move(*r);
}

json::Value appEntry(const model::InstalledApp& a, size_t index) {
  json::Object o;
  o.Set("index", static_cast<int64_t>(index));
  o.Set("id", a.id);
  o.Set("name", Apps::appName(a));
  o.Set("storedName", a.name);
  o.Set("subtitle", Apps::subtitle(a));
  o.Set("missing", a.missing);
  return o;
}

QVariantMap question(const controls::SharedOffQuestion& q) {
  return {{QStringLiteral("title"), QString::fromStdString(q.title)},
          {QStringLiteral("message"), QString::fromStdString(q.message)},
          {QStringLiteral("confirm"), QString::fromStdString(q.confirm)}};
}

}  // namespace

QJSValue AppsFace::lists(QObject* model, const QJSValue&) const {
  QJSEngine* engine = qjsEngine(this);
  const appmodel::AppModel* app = appOf(model);
  if (!engine || !app) return QJSValue(QJSValue::NullValue);
  const model::HostSnapshot& s = app->snapshot();
  const base::SysTime now = app->loop().clock().Now();

  json::Array windowed, services, grants, pages, running, notices;
  for (size_t i = 0; i < s.installedApps.size(); ++i) {
    const model::InstalledApp& a = s.installedApps[i];
    (a.windowless.value_or(false) ? services : windowed).push_back(appEntry(a, i));
  }
  for (size_t i = 0; i < s.serviceGrants.size(); ++i) {
    const model::ServiceGrant& g = s.serviceGrants[i];
    grants.push_back(json::Object{{"index", static_cast<int64_t>(i)},
                                  {"id", g.id},
                                  {"title", cleanText(g.callerLabel) + " \u2192 " + cleanText(g.serviceName)},
                                  {"subtitle", Apps::serviceCallerSubtitle(g)}});
  }
  for (size_t i = 0; i < s.pageGrants.size(); ++i) {
    const model::PageGrant& g = s.pageGrants[i];
    pages.push_back(json::Object{{"index", static_cast<int64_t>(i)},
                                 {"id", g.id},
                                 {"title", g.name},
                                 {"subtitle", Apps::pageSubtitle(g)}});
  }
  bool agentTurn = false;
  for (size_t i = 0; i < s.runningNow.size(); ++i) {
    const model::RunningItem& r = s.runningNow[i];
    agentTurn = agentTurn || r.kind == "agent-turn";
    running.push_back(json::Object{{"index", static_cast<int64_t>(i)},
                                   {"id", r.id},
                                   {"appID", r.appID},
                                   {"title", Apps::runName(r)},
                                   {"subtitle", Apps::runningSubtitle(r, now)},
                                   {"icon", Apps::runningIcon(r)}});
    if (r.stopNotice.value_or(false))
      notices.push_back(json::Object{{"index", static_cast<int64_t>(i)},
                                     {"id", r.id},
                                     {"appID", r.appID},
                                     {"text", Apps::stopNoticeText(r)}});
  }
  QJSValue out = engine->newObject();
  out.setProperty(QStringLiteral("windowed"), array(*engine, "windowed", std::move(windowed)));
  out.setProperty(QStringLiteral("services"), array(*engine, "services", std::move(services)));
  out.setProperty(QStringLiteral("grants"), array(*engine, "grants", std::move(grants)));
  out.setProperty(QStringLiteral("pages"), array(*engine, "pages", std::move(pages)));
  out.setProperty(QStringLiteral("running"), array(*engine, "running", std::move(running)));
  out.setProperty(QStringLiteral("stopNotices"), array(*engine, "stopNotices", std::move(notices)));
  out.setProperty(QStringLiteral("agentTurn"), agentTurn);
  out.setProperty(QStringLiteral("canRemoveGrant"), Apps::canRemoveServiceGrant(s));
  out.setProperty(QStringLiteral("canRevokePage"), Apps::canRevokePage(s));
  return out;
}

QJSValue AppsFace::array(QJSEngine& engine, const std::string& list, json::Array lines) const {
  std::vector<Line>& kept = lines_[list];
  kept.resize(lines.size());
  QJSValue out = engine.newArray(static_cast<uint>(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) {
    Line& k = kept[i];
    if (k.made.isUndefined() || !(k.json == lines[i])) {
      k.made = qmlValue(engine, lines[i]);
      k.json = std::move(lines[i]);
    }
    out.setProperty(static_cast<quint32>(i), k.made);
  }
  return out;
}

QString AppsFace::renameTitle(const QJSValue& app) const {
  const auto a = recordOf<model::InstalledApp>(app);
  return a ? QString::fromStdString(strings::Apps::renameTitle(Apps::appName(*a))) : QString();
}

QString AppsFace::uninstallTitle(const QJSValue& app) const {
  const auto a = recordOf<model::InstalledApp>(app);
  if (!a) return {};
  const std::string name = Apps::appName(*a);
  return QString::fromStdString(a->windowless.value_or(false) ? strings::Apps::serviceUninstallTitle(name)
                                                              : strings::Apps::uninstallTitle(name));
}

QString AppsFace::uninstallMessage(const QJSValue& app) const {
  const auto a = recordOf<model::InstalledApp>(app);
  if (!a) return {};
  return qs(a->windowless.value_or(false) ? strings::Apps::serviceUninstallBody : strings::Apps::uninstallLead);
}

QString AppsFace::revokeAllTitle(const QJSValue& app) const {
  const auto a = recordOf<model::InstalledApp>(app);
  return a ? QString::fromStdString(strings::Apps::revokeAllTitle(Apps::appName(*a))) : QString();
}

QString AppsFace::grantRemoveTitle(const QJSValue& grant) const {
  const auto g = recordOf<model::ServiceGrant>(grant);
  return g ? QString::fromStdString(
                 strings::Apps::serviceGrantRemoveTitle(cleanText(g->callerLabel), cleanText(g->serviceName)))
           : QString();
}

QString AppsFace::pageRemoveTitle(const QJSValue& grant) const {
  const auto g = recordOf<model::PageGrant>(grant);
  return g ? QString::fromStdString(strings::Apps::pageRemoveTitle(g->name)) : QString();
}

QVariantMap AppsFace::sharedOffQuestion(const QJSValue& app) const {
  const auto a = recordOf<model::InstalledApp>(app);
  if (!a) return {};
  const auto q = Apps::sharedOffQuestion(*a, false);
  return q ? question(*q) : QVariantMap();
}

QVariantMap AppsFace::dangerQuestion() const {
  const auto q = Apps::dangerQuestion(true);
  return q ? question(*q) : QVariantMap();
}

QString AppsFace::wouldOpen(const QString& name) const {
  return QString::fromStdString(strings::Preview::wouldOpen(name.toStdString()));
}

QString AppsFace::wouldShowInFinder(const QString& name) const {
  return QString::fromStdString(strings::Preview::wouldShowInFinder(name.toStdString()));
}

void AppsFace::chooseFile(QObject* model, const QJSValue& done) {
  appmodel::AppModel* app = appOf(model);
  if (!app || !done.isCallable()) return;
  const auto& chooser = app->folderChooser();
  if (!chooser) {
    QJSValue(done).call({QJSValue(QJSValue::NullValue)});
    return;
  }
  QPointer<AppsFace> self(this);
  chooser->chooseFile([self, done](std::optional<std::string> path) {
    if (!self) return;
    QJSValue call = done;
    call.call({path ? QJSValue(QString::fromStdString(*path)) : QJSValue(QJSValue::NullValue)});
  });
}

bool AppsFace::holdsView(const QString& view) const {
  return QFile::exists(QStringLiteral(":/qt/qml/Fernwick/Apps/") + view + ".qml");
}

}  // namespace fernwick::app::screens
