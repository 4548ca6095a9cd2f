#include "app/screens/shell/shell_texts.h"

#include "app/model/settings_route.h"
#include "app/screens/model/snapshot_values.h"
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

}  // namespace fernwick::app::screens
