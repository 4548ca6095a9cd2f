#include "app/screens/panel/panel_texts.h"

#include <QString>
#include <QVariantList>

#include <string_view>
#include <unordered_map>

#include "app/appmodel/app_model.h"
#include "app/appmodel/update_coordinator.h"
#include "app/controls/action_types.h"
#include "app/controls/panel_controls.h"
#include "app/model/raw_values.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/strings/panel.h"

namespace fernwick::app::screens {

namespace {

// A waiting row: Answer opens the request panel for it, Review its pane.
QVariantMap row(const model::WaitingItem& w, std::string_view title, bool answers) {
  return {{QStringLiteral("id"), qs(w.id)},
          {QStringLiteral("title"), qs(title)},
          {QStringLiteral("answers"), answers},
          {QStringLiteral("button"), qs(answers ? strings::Panel::answer : strings::Panel::review)},
          {QStringLiteral("pane"), qs(model::RawValue(w.pane()))}};
}

}  // namespace

QVariantMap PanelValues(const model::HostSnapshot& s) {
  namespace PC = controls::PanelControls;
  using K = model::WaitingItem::Kind;
  QVariantList waiting;
  // The conflicts as one row per folder, where the first of them waits;
  // every look-up by id through a map, so the rows are made in one pass.
  const std::vector<PC::ConflictGroup> groups = PC::conflictGroups(s);
  std::unordered_map<std::string_view, size_t> groupAt;
  for (size_t i = 0; i < groups.size(); ++i) groupAt.emplace(groups[i].folder, i);
  std::unordered_map<std::string_view, std::string_view> folderNames;
  for (const model::Folder& f : s.folders) folderNames.emplace(f.id, f.name);
  std::unordered_map<std::string_view, const model::ProgramRequest*> requests;
  for (const model::ProgramRequest& r : s.requests) requests.emplace(r.id, &r);
  std::vector<bool> grouped(groups.size(), false);
  const bool answers = PC::showsAnswer(s.hostCan(controls::HostActionType::requestAnswer));
  for (const model::WaitingItem& w : s.waiting) {
    if (w.kind == K::conflict) {
      std::string_view folder = w.detail;
      if (w.subjectID)
        if (auto f = folderNames.find(*w.subjectID); f != folderNames.end()) folder = f->second;
      auto g = groupAt.find(folder);
      if (g == groupAt.end() || grouped[g->second]) continue;  // earns no dot, or its folder's row is made
      grouped[g->second] = true;
      const PC::ConflictGroup& group = groups[g->second];
      waiting.push_back(row(w, strings::Panel::conflicts(group.folder, group.count), false));
      continue;
    }
    std::optional<model::ProgramRequest> request;
    if (w.subjectID)
      if (auto r = requests.find(*w.subjectID); r != requests.end()) request = *r->second;
    const std::string title = PC::waitingTitle(w, request, s.preferences.pageApps,
                                               strings::Panel::wantsProgram(request ? request->document : w.detail));
    waiting.push_back(row(w, title, w.kind == K::programRequest && answers));
  }
  QVariantList documents;
  for (const model::RecentDocument& d : s.documents)
    documents.push_back(QVariantMap{{QStringLiteral("id"), qs(d.id)},
                                    {QStringLiteral("name"), qs(d.name)},
                                    {QStringLiteral("subtitle"), qs(strings::Panel::documentSubtitle(d.place, d.opened))}});
  return {
      {QStringLiteral("waiting"), waiting},
      {QStringLiteral("documents"), documents},
      {QStringLiteral("installApp"), PC::showsInstallApp(s)},
      {QStringLiteral("syncLine"), s.sync.connected ? qs(strings::Panel::syncLine(s.sync)) : QString()},
      {QStringLiteral("showsSyncPause"), s.sync.connected && PC::showsSyncPause(s.hostCan(controls::HostActionType::syncSetPaused))},
      {QStringLiteral("paused"), s.sync.paused},
      {QStringLiteral("stopped"), s.hostStopped},
      {QStringLiteral("updateReady"),
       s.update.ready ? qs(strings::Panel::updateReady(model::UpdateState::shortVersion(*s.update.ready))) : QString()},
  };
}

QVariantMap PanelTexts::panel(QObject* model, const QJSValue&, qint64) const {
  auto* face = qobject_cast<ModelObject*>(model);
  if (!face) return PanelValues(model::HostSnapshot{});
  return PanelValues(face->model()->snapshot());
}

}  // namespace fernwick::app::screens
