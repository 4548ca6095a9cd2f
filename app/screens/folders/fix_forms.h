// The merge and relink sheets' models (app/sheets) in QML (module
// Fernwick.Folders): `MergeForm` and `RelinkForm`, each made once, when its
// `model` (a Model) and `sheet` (the model's sheet, naming the folder) are
// first both set, and kept for the form's life: a new sheet makes a new
// form. Names and counts are read from the current snapshot at every
// change, so they follow a folder renamed or gone while the sheet is open
// (a folder gone gives empty names and a count of 0). Texts are plain;
// `problem` is empty while there is none.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qqmlintegration.h>

#include <memory>

#include "app/screens/folders/folder_sheet_form.h"

namespace fernwick::app::sheets {
class MergeSheetModel;
class FolderRelinkModel;
}  // namespace fernwick::app::sheets

namespace fernwick::app::screens {

class MergeForm : public FolderSheetForm {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString action READ action NOTIFY changed)
  Q_PROPERTY(QString problem READ problem NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)

 public:
  explicit MergeForm(QObject* parent = nullptr);

  // "Merge <child> into <parent>?"
  QString title() const;
  // What the merge does to the child's HTML files, with their count.
  QString message() const;
  // "Merge into <parent>".
  QString action() const;
  QString problem() const;
  bool ready() const;

  // Sends the merge; the sheet closes when the core merged.
  Q_INVOKABLE void confirm();

 private:
  std::shared_ptr<void> makeFor(const std::shared_ptr<appmodel::AppModel>& app,
                                const model::PreviewSheet& sheet) override;

  std::shared_ptr<sheets::MergeSheetModel> sheet_;
};

class RelinkForm : public FolderSheetForm {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool made READ made NOTIFY madeChanged)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString path READ path NOTIFY changed)
  Q_PROPERTY(QStringList warningLines READ warningLines NOTIFY changed)
  Q_PROPERTY(QString problem READ problem NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)

 public:
  explicit RelinkForm(QObject* parent = nullptr);

  // "Find <folder>?"
  QString title() const;
  // The place to link to: the one chosen, or the core's form of it.
  QString path() const;
  // One line per warning that has a text to show, in order.
  QStringList warningLines() const;
  QString problem() const;
  bool ready() const;

  // Asks the core whether the place can stand in for the missing folder.
  Q_INVOKABLE void check();
  // Relinks the folder, its warnings acknowledged; done(true) when the core
  // did (after the form went, that closes the sheet).
  Q_INVOKABLE void confirm(const QJSValue& done);

 private:
  std::shared_ptr<void> makeFor(const std::shared_ptr<appmodel::AppModel>& app,
                                const model::PreviewSheet& sheet) override;

  std::shared_ptr<sheets::FolderRelinkModel> sheet_;
};

}  // namespace fernwick::app::screens
