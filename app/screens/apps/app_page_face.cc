#include "app/screens/apps/app_page_face.h"

#include <QJSEngine>
#include <QPointer>

#include <set>

#include "app/appmodel/app_model.h"
#include "app/controls/action_types.h"
#include "app/controls/activity_lines.h"
#include "app/controls/app_rows.h"
#include "app/controls/folder_controls.h"
#include "app/controls/page_text.h"
#include "app/controls/request_texts.h"
#include "app/hostwire/time_zone.h"
#include "app/loop/loop.h"
#include "app/model/installed_app.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/object_maker.h"
#include "app/strings/apps.h"

namespace fernwick::app::screens {
namespace {

namespace Apps = controls::AppsControls;
using controls::RequestControls::cleanText;
using model::InstalledApp;

// The activity entries a list considers.
constexpr size_t kActivityShown = 20;
// The questions whose answers are kept; past it they start again.
constexpr size_t kKeptAnswers = 4096;

appmodel::AppModel* appOf(QObject* model) {
  auto* m = qobject_cast<ModelObject*>(model);
  return m ? m->model().get() : nullptr;
}

std::string tilde(std::string_view path) {
  return cleanText(controls::RequestControls::AbbreviateHome(path, controls::RequestControls::HomeFolder()));
}

json::Value codeState(const InstalledApp& a) {
  const auto row = Apps::codeStateRow(a);
  if (!row) return nullptr;
  json::Object o{{"title", row->title}, {"status", row->status}, {"pending", row->isPending}};
  o.Set("subtitle", row->subtitle ? json::Value(*row->subtitle) : json::Value(nullptr));
  return o;
}

json::Value clipboard(const InstalledApp& a) {
  const auto row = Apps::clipboardReadsRow(a);
  if (!row) return nullptr;
  return json::Object{{"title", row->title}, {"value", row->value}};
}

json::Array kept(const InstalledApp& a) {
  json::Array out;
  for (const model::KeptRoot& k : a.kept)
    out.push_back(json::Object{{"root", k.root},
                               {"title", cleanText(k.name)},
                               {"subtitle", tilde(k.path)},
                               {"icon", k.kind == "file" ? "doc" : "folder"}});
  return out;
}

json::Value shared(const InstalledApp& a, const appmodel::AppModel& app) {
  const bool hostCan = app.isSample() || app.can(controls::HostActionType::appSetShared);
  const auto toggle = controls::FolderControls::shared(a.shared, app.pendingAppShared(a.id), hostCan);
  if (!toggle) return nullptr;
  return json::Object{{"service", cleanText(a.shared->service)}, {"value", toggle->value}, {"enabled", toggle->enabled}};
}

json::Array allowed(const InstalledApp& a) {
  json::Array out;
  std::string shortcuts;
  for (const model::AllowedPower& p : Apps::allowedRows(a)) {
    if (p.power != "shortcuts") {
      out.push_back(json::Object{{"key", p.power}, {"title", strings::Apps::smallPowerAllowedRow(p.power)}});
    } else if (p.scope) {
      if (!shortcuts.empty()) shortcuts += ", ";
      shortcuts += *p.scope;
    }
  }
  if (!shortcuts.empty())
    out.push_back(json::Object{{"key", "shortcuts"}, {"title", strings::Apps::shortcutAllowedRow(shortcuts)}});
  return out;
}

json::Array never(const InstalledApp& a) {
  json::Array out;
  for (const std::string& key : a.never)
    if (key != "ai") out.push_back(json::Object{{"key", key}, {"title", strings::Apps::neverLine(key)}});
  return out;
}

// The service's own row: its second line, its state in words, the level
// of its pill and whether it runs.
json::Value service(const InstalledApp& a) {
  const std::string status = a.serviceStatus.value_or("");
  const bool live = status == "running" || status == "starting" || status == "restarting";
  std::string subtitle;
  for (const std::string& part :
       {cleanText(a.serviceName.value_or("")), tilde(a.path), cleanText(a.serviceError.value_or(""))}) {
    if (part.empty()) continue;
    if (!subtitle.empty()) subtitle += " \u00b7 ";
    subtitle += part;
  }
  return json::Object{{"title", Apps::appName(a)},
                      {"subtitle", subtitle},
                      {"status", Apps::serviceStatusLabel(a.serviceStatus)},
                      {"level", status == "failed" ? "err" : live ? "trusted" : "served"},
                      {"live", live}};
}

const hostwire::TimeZone& localZone() {
  static const hostwire::TimeZone zone = hostwire::TimeZone::Local();
  return zone;
}

// The first entries of the app's activity as lines, each with the filter
// keys under which it shows (all three for a kind no filter narrows). The
// line of an entry as it was in was (the same app before, whose lines were
// wasLines) is taken from there.
json::Array activityOf(const InstalledApp& a, const InstalledApp* was, const json::Value* wasLines) {
  static constexpr const char* kKeys[] = {"commands", "files", "askAI"};
  const bool reuse = was && wasLines && wasLines->IsArray() && was->windowless == a.windowless;
  json::Array out;
  const size_t n = std::min(a.activity.size(), kActivityShown);
  for (size_t i = 0; i < n; ++i) {
    if (reuse && i < was->activity.size() && i < wasLines->array().size() && was->activity[i] == a.activity[i]) {
      out.push_back(wasLines->array()[i]);
      continue;
    }
    json::Array under;
    for (const char* k : kKeys)
      if (Apps::activityMatches(a.activity[i], {k})) under.push_back(k);
    out.push_back(json::Object{{"text", Apps::activity(a.activity[i], a, localZone())}, {"under", std::move(under)}});
  }
  return out;
}

// What the sections show of the app at index, with the callers given.
json::Value detailsOf(const InstalledApp& a, size_t index, const model::HostSnapshot& s,
                      const std::vector<size_t>& callerIndex, const std::vector<model::ServiceGrant>& grants,
                      const InstalledApp* was, const json::Value* wasDetails) {
  json::Object o;
  o.Set("index", static_cast<int64_t>(index));
  o.Set("id", a.id);
  o.Set("name", Apps::appName(a));
  o.Set("path", a.path);
  o.Set("missing", a.missing);
  o.Set("codeState", codeState(a));
  o.Set("clipboard", clipboard(a));
  o.Set("follows", a.follows.value_or(false));
  o.Set("claim", Apps::showsClaim(a, s));
  o.Set("kept", kept(a));
  o.Set("askAI", json::Object{{"on", std::find(a.never.begin(), a.never.end(), "ai") == a.never.end()},
                              {"subtitle", Apps::askAISub(a)}});
  o.Set("fullAccess", a.fullAccess && !a.fullAccess->empty()
                          ? strings::Apps::fullAccessAllowedRow(a.fullAccessTyped.value_or(false))
                          : std::string());
  o.Set("allowed", allowed(a));
  o.Set("never", never(a));
  o.Set("service", service(a));
  json::Array callers;
  for (size_t i = 0; i < grants.size(); ++i)
    callers.push_back(json::Object{{"index", static_cast<int64_t>(callerIndex[i])},
                                   {"id", grants[i].id},
                                   {"title", cleanText(grants[i].callerLabel)},
                                   {"subtitle", Apps::serviceCallerSubtitle(grants[i])}});
  o.Set("callers", std::move(callers));
  o.Set("canRemoveCaller", Apps::canRemoveServiceGrant(s));
  o.Set("hasShared", a.shared.has_value());
  o.Set("activity", activityOf(a, was, wasDetails ? wasDetails->Find("activity") : nullptr));
  return o;
}

// value as a QML value made as wasMade was made of was, whose members and
// elements that read as before are wasMade's own (to any depth), so that a
// section over an unchanged member is not redrawn and a changed list makes
// only its changed entries anew.
QJSValue remade(ObjectMaker& maker, const json::Value& was, const QJSValue& wasMade, const json::Value& value) {
  if (was == value) return wasMade;
  if (was.IsObject() && value.IsObject() && wasMade.isObject() && !wasMade.isArray()) {
    const json::Object& o = value.object();
    const QJSValue old = maker.valuesOf(wasMade, o);
    QJSValue values = maker.engine().newArray(static_cast<uint>(o.size()));
    quint32 i = 0;
    for (const json::Member& m : o) {
      const json::Value* before = was.Find(m.key);
      values.setProperty(i, before ? remade(maker, *before, old.property(i), m.value) : maker.value(m.value));
      ++i;
    }
    return maker.object(o, values);
  }
  if (was.IsArray() && value.IsArray() && wasMade.isArray()) {
    const json::Array& a = value.array();
    const json::Array& b = was.array();
    QJSValue out = maker.engine().newArray(static_cast<uint>(a.size()));
    for (size_t i = 0; i < a.size(); ++i) {
      const auto at = static_cast<quint32>(i);
      out.setProperty(at, i < b.size() ? remade(maker, b[i], wasMade.property(at), a[i]) : maker.value(a[i]));
    }
    return out;
  }
  return maker.value(value);
}

}  // namespace

QJSValue AppPageFace::details(QObject* model, const QJSValue&, const QString& id) const {
  QJSEngine* engine = qjsEngine(this);
  const appmodel::AppModel* app = appOf(model);
  if (!engine || !app) return QJSValue(QJSValue::NullValue);
  const std::string wanted = id.toStdString();
  const auto& apps = app->snapshot().installedApps;
  for (size_t i = 0; i < apps.size(); ++i)
    if (apps[i].id == wanted)
      return detailsFor(*engine, *app, i, "page:" + std::to_string(i) + ":" + wanted);
  return QJSValue(QJSValue::NullValue);
}

QJSValue AppPageFace::detailsAt(QObject* model, const QJSValue&, int index) const {
  QJSEngine* engine = qjsEngine(this);
  const appmodel::AppModel* app = appOf(model);
  if (!engine || !app || index < 0 || static_cast<size_t>(index) >= app->snapshot().installedApps.size())
    return QJSValue(QJSValue::NullValue);
  return detailsFor(*engine, *app, static_cast<size_t>(index), "at:" + std::to_string(index));
}

QJSValue AppPageFace::detailsFor(QJSEngine& engine, const appmodel::AppModel& app, size_t index,
                                 const std::string& key) const {
  forgetUnasked(app.taken());
  const model::HostSnapshot& s = app.snapshot();
  From from{.app = s.installedApps[index], .can = s.host.can, .sample = s.isSample};
  for (size_t i = 0; i < s.serviceGrants.size(); ++i)
    if (s.serviceGrants[i].serviceID == from.app.id) {
      from.callers.push_back(s.serviceGrants[i]);
      from.callerIndex.push_back(i);
    }
  // What was made for the question before, whose activity lines serve
  // again (answer starts afresh only for a question it has not kept).
  const auto before = made_.find(key);
  const Made* was = before != made_.end() && !before->second.made.isUndefined() ? &before->second : nullptr;
  return answer(engine, key, std::move(from), [&](const From& f) {
    return detailsOf(f.app, index, s, f.callerIndex, f.callers, was ? &was->from.app : nullptr,
                     was ? &was->json : nullptr);
  });
}

QJSValue AppPageFace::sharedSwitch(QObject* model, const QJSValue&, int index, int) const {
  QJSEngine* engine = qjsEngine(this);
  const appmodel::AppModel* app = appOf(model);
  if (!engine || !app || index < 0 || static_cast<size_t>(index) >= app->snapshot().installedApps.size())
    return QJSValue(QJSValue::NullValue);
  return makerFor(*engine).value(shared(app->snapshot().installedApps[static_cast<size_t>(index)], *app));
}

void AppPageFace::afterSends(QObject* model, const QJSValue& done) {
  appmodel::AppModel* app = appOf(model);
  if (!app || !done.isCallable()) return;
  QPointer<AppPageFace> self(this);
  app->loop().Post([self, done] {
    if (!self) return;
    QJSValue call = done;
    call.call();
  });
}

void AppPageFace::forgetUnasked(uint64_t taken) const {
  if (taken == taken_) return;
  // A screen asks again with every snapshot; what no one asked for while
  // the last one was shown was for a section gone since.
  std::erase_if(made_, [&](const auto& kept) { return kept.second.asked < taken_; });
  taken_ = taken;
}

ObjectMaker& AppPageFace::makerFor(QJSEngine& engine) const {
  if (!maker_ || &maker_->engine() != &engine) maker_ = std::make_unique<ObjectMaker>(engine);
  return *maker_;
}

QJSValue AppPageFace::answer(QJSEngine& engine, const std::string& key, From from,
                             const std::function<json::Value(const From&)>& make) const {
  if (made_.size() >= kKeptAnswers && !made_.contains(key)) made_.clear();
  Made& m = made_[key];
  m.asked = taken_;
  if (!m.made.isUndefined() && m.from == from) return m.made;
  json::Value value = make(from);
  if (m.made.isUndefined() || !(m.json == value)) {
    ObjectMaker& maker = makerFor(engine);
    m.made = m.made.isUndefined() ? maker.value(value) : remade(maker, m.json, m.made, value);
    m.json = std::move(value);
  }
  m.from = std::move(from);
  return m.made;
}

}  // namespace fernwick::app::screens
