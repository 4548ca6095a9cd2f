#include "app/screens/sync/set_up_form.h"

#include "app/appmodel/app_model.h"
#include "app/appmodel/folder_chooser.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/sheets/team_setup.h"
#include "app/strings/account_folder.h"

namespace fernwick::app::screens {

SetUpForm::SetUpForm(QObject* parent) : QObject(parent) {}

SetUpForm::~SetUpForm() { listening_.stop(); }

void SetUpForm::componentComplete() {
  complete_ = true;
  make();
}

void SetUpForm::setModel(QObject* model) {
  if (sheet_ || face_ == model) return;
  face_ = model;
  emit modelChanged();
  make();
}

void SetUpForm::setFolderID(const QString& id) {
  if (sheet_ || folderID_ == id) return;
  folderID_ = id;
  emit modelChanged();
  make();
}

void SetUpForm::setStartPath(const QString& path) {
  if (sheet_ || startPath_ == path) return;
  startPath_ = path;
  emit modelChanged();
  make();
}

void SetUpForm::make() {
  auto* m = qobject_cast<ModelObject*>(face_.data());
  if (!complete_ || sheet_ || !m || folderID_.isEmpty()) return;
  app_ = m->model();
  sheet_ = sheets::SetUpSheetModel::Make(app_, folderID_.toStdString(), startPath_.toStdString());
  listening_ = sheet_->onChange.subscribe([this] { emit changed(); });
  emit changed();
}

QString SetUpForm::path() const { return sheet_ ? qs(sheet_->path()) : QString(); }
bool SetUpForm::existing() const { return sheet_ && sheet_->existing(); }
QString SetUpForm::countsLine() const {
  return sheet_ && sheet_->counts() ? qs(strings::AccountFolder::willSync(*sheet_->counts())) : QString();
}
QString SetUpForm::refusal() const { return sheet_ && sheet_->refusal() ? qs(*sheet_->refusal()) : QString(); }
bool SetUpForm::working() const { return sheet_ && sheet_->working(); }
bool SetUpForm::following() const { return sheet_ && sheet_->following(); }

void SetUpForm::chooseNew(const QString& path) {
  if (sheet_) sheet_->chooseNew(path.toStdString());
}

void SetUpForm::chooseExisting() {
  if (sheet_) sheet_->chooseExisting([] {});
}

void SetUpForm::chooseNewFromChooser() {
  if (!sheet_) return;
  const std::shared_ptr<appmodel::FolderChooser> chooser = app_->folderChooser();
  if (!chooser) return;
  // The pick lands in the sheet's model even when the form went meanwhile.
  chooser->choose(sheet_->path(), app_->snapshot(), [sheet = sheet_](std::optional<std::string> chosen) {
    if (chosen && !chosen->empty()) sheet->chooseNew(std::move(*chosen));
  });
}

void SetUpForm::setUp() {
  if (sheet_) sheet_->setUp([](bool) {});
}

}  // namespace fernwick::app::screens
