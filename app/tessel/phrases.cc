#include "app/tessel/phrases.h"

#include "app/controls/page_text.h"
#include "app/strings/folder_page.h"

namespace fernwick::tessel {

QString Phrases::sharedTitle(const QString& service) const {
  namespace RC = app::controls::RequestControls;
  return QString::fromStdString(app::strings::FolderPage::sharedTitle(RC::cleanText(service.toStdString())));
}

}  // namespace fernwick::tessel
