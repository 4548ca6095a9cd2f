#include "app/screens/settings/ai_editing_face.h"

#include "app/appmodel/app_model.h"
#include "app/controls/ai_tool_rows.h"
#include "app/controls/program_controls.h"
#include "app/controls/settings_controls.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/strings/general.h"
#include "app/strings/programs.h"

namespace fernwick::app::screens {
namespace {

template <typename Name>
QVariantList entries(const std::vector<std::string>& values, Name name) {
  QVariantList out;
  for (const std::string& v : values)
    out.push_back(QVariantMap{{QStringLiteral("value"), qs(v)}, {QStringLiteral("text"), qs(name(v))}});
  return out;
}

QVariantMap rowMap(const controls::AIToolRow& r) {
  return {{QStringLiteral("id"), qs(r.id)},
          {QStringLiteral("title"), qs(r.title)},
          {QStringLiteral("subtitle"), qs(r.subtitle)},
          {QStringLiteral("selected"), r.selected},
          {QStringLiteral("found"), r.found},
          {QStringLiteral("custom"), r.custom},
          {QStringLiteral("selectable"), r.selectable},
          {QStringLiteral("selectedModel"), qs(r.selectedModel)},
          {QStringLiteral("models"), entries(r.models, strings::General::aiModelDisplayName)},
          {QStringLiteral("modelLabel"), qs(strings::General::aiModelLabel(r.title))},
          {QStringLiteral("selectedEffort"), qs(r.selectedEffort)},
          {QStringLiteral("efforts"), entries(r.efforts, strings::General::aiEffortName)}};
}

}  // namespace

std::string LinkedSubtitle(std::string_view programLabel, std::string_view sessionLabel) {
  std::string out(programLabel);
  if (!sessionLabel.empty()) out.append(" \u00B7 ").append(sessionLabel);
  return out;
}

QVariantList AIEditingFace::tools(QObject* model, const QJSValue&) const {
  QVariantList out;
  const model::HostSnapshot* s = SnapshotOf(model);
  if (!s) return out;
  const std::vector<controls::AIToolRow> rows = controls::SettingsControls::aiToolRows(s->preferences);
  for (const controls::AIToolRow& r : rows)
    if (!r.custom) out.push_back(rowMap(r));
  // Only the first custom row is shown, last.
  for (const controls::AIToolRow& r : rows)
    if (r.custom) {
      out.push_back(rowMap(r));
      break;
    }
  return out;
}

bool AIEditingFace::showsNoToolsNote(QObject* model, const QJSValue&) const {
  const model::HostSnapshot* s = SnapshotOf(model);
  return s && controls::SettingsControls::showsNoToolsNote(s->preferences);
}

QVariantList AIEditingFace::linked(QObject* model, const QJSValue&) const {
  QVariantList out;
  const model::HostSnapshot* s = SnapshotOf(model);
  if (!s) return out;
  for (const model::LinkedFile& f : s->linkedFiles)
    out.push_back(QVariantMap{{QStringLiteral("id"), qs(f.id)},
                              {QStringLiteral("name"), qs(f.name)},
                              {QStringLiteral("subtitle"), qs(LinkedSubtitle(f.programLabel, f.sessionLabel))}});
  return out;
}

QVariantMap AIEditingFace::allowed(QObject* model, const QJSValue&) const {
  QVariantList documents;
  const model::HostSnapshot* s = SnapshotOf(model);
  if (!s) return {{QStringLiteral("heading"), QString()}, {QStringLiteral("documents"), documents}};
  const std::vector<std::string> all = controls::SettingsControls::aiEditAllowedDocuments(*s);
  for (const std::string& d : all)
    documents.push_back(QVariantMap{{QStringLiteral("document"), qs(d)},
                                    {QStringLiteral("label"), qs(controls::ProgramControls::documentLabel(d))}});
  QString heading;
  if (all.size() == 1) heading = qs(strings::Programs::aiEditAllowedFor(controls::ProgramControls::documentLabel(all[0])));
  else if (all.size() > 1) heading = qs(strings::Programs::aiEditAllowedCount(static_cast<int64_t>(all.size())));
  return {{QStringLiteral("heading"), heading}, {QStringLiteral("documents"), documents}};
}

}  // namespace fernwick::app::screens
