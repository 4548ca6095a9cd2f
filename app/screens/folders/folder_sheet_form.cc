#include "app/screens/folders/folder_sheet_form.h"

#include "app/model/preview_sheet.h"
#include "app/screens/model/sheet_form.h"
#include "app/screens/model/snapshot_values.h"

namespace fernwick::app::screens {

FolderSheetForm::FolderSheetForm(QObject* parent) : ModelForm(parent) {}

void FolderSheetForm::setSheet(const QJSValue& sheet) {
  if (made()) return;
  given_ = sheet;
  tryMake();
}

std::shared_ptr<void> FolderSheetForm::make(const std::shared_ptr<appmodel::AppModel>& app) {
  // The sheet given names ({case: "merge", childID: ...}); none for anything else.
  auto json = jsonValue(given_);
  if (!json) return nullptr;
  auto s = sheetFromJSON(*json);
  if (!s) return nullptr;
  return makeFor(app, *s);
}

}  // namespace fernwick::app::screens
