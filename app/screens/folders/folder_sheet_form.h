// The folder sheets' forms (module Fernwick.Folders): a form made from the
// model's sheet as well as its `model`, once both are given, the sheet
// naming the folder ({case: "merge", childID: ...}). Until then a set of
// `sheet` takes the value; after it, sets change nothing.
#pragma once

#include <QJSValue>
#include <QObject>
#include <qqmlintegration.h>

#include <memory>

#include "app/screens/model/model_form.h"

namespace fernwick::app::model {
struct PreviewSheet;
}

namespace fernwick::app::screens {

class FolderSheetForm : public ModelForm {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QJSValue sheet READ sheet WRITE setSheet NOTIFY madeChanged)

 public:
  QJSValue sheet() const { return given_; }
  void setSheet(const QJSValue& sheet);

 protected:
  explicit FolderSheetForm(QObject* parent);

  // Makes the sheet model over app for the sheet given, when it is of the
  // form's case; null otherwise.
  virtual std::shared_ptr<void> makeFor(const std::shared_ptr<appmodel::AppModel>& app,
                                        const model::PreviewSheet& sheet) = 0;

 private:
  std::shared_ptr<void> make(const std::shared_ptr<appmodel::AppModel>& app) final;

  QJSValue given_;
};

}  // namespace fernwick::app::screens
