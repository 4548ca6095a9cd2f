// The add-folder and trust sheets' models (app/sheets) in QML (module
// Fernwick.Folders): `AddFolderForm` and `TrustForm`, each made once, when
// its `model` (a Model) and `sheet` (the model's sheet, naming the folder)
// are first both set, and kept for the form's life: a new sheet makes a new
// form. Messages made of several spans come joined as rich text, the
// spans escaped and the folder's path and name in the monospaced face;
// `problem` is empty while there is none.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

#include <memory>

#include "app/screens/folders/folder_sheet_form.h"

namespace fernwick::app::sheets {
class AddFolderSheetModel;
class TrustSheetModel;
}  // namespace fernwick::app::sheets

namespace fernwick::app::screens {

class AddFolderForm : public FolderSheetForm {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString sharedTitle READ sharedTitle NOTIFY changed)
  Q_PROPERTY(bool shared READ shared NOTIFY changed)
  Q_PROPERTY(QString problem READ problem NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)

 public:
  explicit AddFolderForm(QObject* parent = nullptr);

  // "Add <name>?"
  QString title() const;
  // The path, whole, in the monospaced face.
  QString message() const;
  // "Ask before new code from <service> runs".
  QString sharedTitle() const;
  bool shared() const;
  QString problem() const;
  bool ready() const;

  Q_INVOKABLE void setShared(bool on);
  // Serves the folder; done is called with true when the core took it.
  Q_INVOKABLE void add(const QJSValue& done);

 private:
  std::shared_ptr<void> makeFor(const std::shared_ptr<appmodel::AppModel>& app,
                                const model::PreviewSheet& sheet) override;

  std::shared_ptr<sheets::AddFolderSheetModel> sheet_;
};

class TrustForm : public FolderSheetForm {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool made READ made NOTIFY madeChanged)
  Q_PROPERTY(bool isMainFolder READ isMainFolder NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(int insideCount READ insideCount NOTIFY changed)
  Q_PROPERTY(QString insideText READ insideText NOTIFY changed)
  Q_PROPERTY(QString warning READ warning NOTIFY changed)
  Q_PROPERTY(QString problem READ problem NOTIFY changed)
  Q_PROPERTY(QString trustTitle READ trustTitle NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)

 public:
  explicit TrustForm(QObject* parent = nullptr);

  bool isMainFolder() const;
  // "Trust all of <name>?" in the main-folder form, else "Trust <name>?".
  QString title() const;
  // The form's message, ".fernwick", the path and the name monospaced.
  QString message() const;
  int insideCount() const;
  // "<name> already has N trusted folder(s) inside. …".
  QString insideText() const;
  // The new-address warning; empty outside a trusted folder.
  QString warning() const;
  QString problem() const;
  QString trustTitle() const;
  bool ready() const;

  // Asks the core about the folder.
  Q_INVOKABLE void check();
  // Another folder from the chooser; done(false) when none was chosen.
  Q_INVOKABLE void chooseAnother(const QJSValue& done);
  // Trusts the folder; done(true) when the core did.
  Q_INVOKABLE void trust(const QJSValue& done);

 private:
  std::shared_ptr<void> makeFor(const std::shared_ptr<appmodel::AppModel>& app,
                                const model::PreviewSheet& sheet) override;

  std::shared_ptr<sheets::TrustSheetModel> sheet_;
};

}  // namespace fernwick::app::screens
