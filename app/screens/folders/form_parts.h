// What the folder sheets' forms share: the sheet a QML value names, and the
// road of a sheet model's answer back to QML. A form hands done the answer
// while the form is there; once it went (Cancel or Escape while the work
// ran), a success of work that closes the sheet still closes whatever sheet
// is up, as the sheet would have.
#pragma once

#include <QJSValue>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "app/appmodel/app_model.h"
#include "app/model/preview_sheet.h"
#include "app/screens/model/sheet_form.h"
#include "app/screens/model/snapshot_values.h"

namespace fernwick::app::screens::FormParts {

// The sheet v names ({case: "merge", childID: ...}), none for anything else.
inline std::optional<model::PreviewSheet> sheetOf(const QJSValue& v) {
  auto json = jsonValue(v);
  if (!json) return std::nullopt;
  auto s = sheetFromJSON(*json);
  if (!s) return std::nullopt;
  return *s;
}

// done(ok) while form lives; after it went, ok closes the sheet when closes.
template <typename Form>
std::function<void(bool)> answer(Form* form, QJSValue done, std::shared_ptr<appmodel::AppModel> app,
                                 bool closes = true) {
  return [self = QPointer<Form>(form), done, app, closes](bool ok) mutable {
    if (self) {
      if (done.isCallable()) done.call({QJSValue(ok)});
    } else if (ok && closes) {
      app->setSheet(std::nullopt);
    }
  };
}

}  // namespace fernwick::app::screens::FormParts
