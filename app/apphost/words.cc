#include "app/apphost/words.h"

#include <QChar>
#include <QList>
#include <QString>

#include "app/strings/texts.h"

namespace fernwick::apphost {

namespace W = app::strings::AppHost;

namespace {
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}
}  // namespace

std::string AppName(std::string_view name) { return std::string(name.empty() ? W::defaultName : name); }

Alert LoaderTooOld(std::string_view name) {
  const std::string n = AppName(name);
  return {Join({n, W::tooOldTitle}), Join({W::tooOldLead, n, W::tooOldMiddle, n, W::tooOldEnd})};
}

Alert Refusal(std::string_view code, std::string_view name, std::string_view path) {
  const std::string n = AppName(name);
  if (code == "missing") return {Join({n, W::missingTitle}), Join({W::missingLead, path, W::missingEnd})};
  if (code == "unknown" || code == "untrusted") return {Join({n, W::unknownTitle}), std::string(W::unknownDetail)};
  if (code == "appsOff") return {Join({n, W::appsOffTitle}), std::string(W::appsOffDetail)};
  if (code == "noHost") return {Join({n, W::cantOpenTitle}), std::string(W::noHostDetail)};
  if (code == "otherAccount") return {Join({n, W::otherAccountTitle}), std::string(W::otherAccountDetail)};
  return {Join({n, W::cantOpenTitle}), std::string(W::failedDetail)};
}

std::string KeepPanel(std::string_view name, bool folder) {
  return Join({AppName(name), W::keepPanelMiddle, folder ? W::keepPanelFolder : W::keepPanelFile, W::keepPanelEnd});
}

std::string AskOpenLead(std::string_view name, std::string_view url) {
  const QString text = QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()));
  QString kept;
  int count = 0;
  for (uint c32 : text.toUcs4()) {
    const char32_t c = c32;
    QChar::Category cat = QChar::category(c);
    if (cat == QChar::Other_Control || cat == QChar::Other_Format || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069))
      continue;
    if (count == 200) {
      kept += QChar(0x2026);
      break;
    }
    kept += QString::fromUcs4(&c, 1);
    count++;
  }
  return Join({AppName(name), W::askOpenMiddle, kept.toStdString(), W::askOpenEnd});
}

}  // namespace fernwick::apphost
