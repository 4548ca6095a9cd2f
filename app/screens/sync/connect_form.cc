#include "app/screens/sync/connect_form.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/appmodel/app_model.h"
#include "app/screens/model/qs.h"
#include "app/sheets/connect_sheet.h"

namespace fernwick::app::screens {

ConnectForm::ConnectForm(QObject* parent) : ModelForm(parent) {}

ConnectForm::~ConnectForm() {
  stopFollowing();
  if (sheet_) sheet_->close();
}

std::shared_ptr<void> ConnectForm::make(const std::shared_ptr<appmodel::AppModel>& app) {
  sheet_ = sheets::ConnectSheetModel::Make(app);
  follow(sheet_->onChange);
  return sheet_;
}

QString ConnectForm::username() const { return sheet_ ? qs(sheet_->username()) : QString(); }
QString ConnectForm::key() const { return sheet_ ? qs(sheet_->key()) : QString(); }
QString ConnectForm::refusal() const { return sheet_ && sheet_->refusal() ? qs(*sheet_->refusal()) : QString(); }
bool ConnectForm::connecting() const { return sheet_ && sheet_->connecting(); }
bool ConnectForm::ready() const { return sheet_ && sheet_->ready(); }

void ConnectForm::setUsername(const QString& username) {
  if (sheet_) sheet_->setUsername(username.toStdString());
}

void ConnectForm::setKey(const QString& key) {
  if (sheet_) sheet_->setKey(key.toStdString());
}

void ConnectForm::paste() {
  if (!sheet_) return;
  const QClipboard* clipboard = QGuiApplication::clipboard();
  sheet_->setKey(clipboard ? clipboard->text().trimmed().toStdString() : std::string());
}

void ConnectForm::connect() {
  if (!sheet_ || !sheet_->ready()) return;
  // Whether an account was connected while the person filled the form in.
  const bool wasConnected = app()->snapshot().sync.connected;
  sheet_->connect([model = app(), wasConnected](bool took) {
    if (took) model->setSheet(sheets::ConnectSheetModel::nextSheet(model->snapshot(), wasConnected));
  });
}

void ConnectForm::close() {
  if (sheet_) sheet_->close();
}

}  // namespace fernwick::app::screens
