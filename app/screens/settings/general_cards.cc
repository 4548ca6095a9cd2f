#include "app/screens/settings/general_cards.h"

#include "app/appmodel/app_model.h"
#include "app/appmodel/file_types.h"
#include "app/controls/settings_controls.h"
#include "app/screens/model/model_object.h"
#include "app/screens/model/qs.h"
#include "app/sheets/your_name.h"
#include "app/strings/files.h"
#include "app/strings/settings.h"
#include "app/strings/setting_texts.h"

namespace fernwick::app::screens {
namespace {

std::shared_ptr<appmodel::AppModel> appOf(QObject* model) {
  auto* m = qobject_cast<ModelObject*>(model);
  return m ? m->model() : nullptr;
}

}  // namespace

// GeneralFace.

QString GeneralFace::heading() const { return qs(strings::Settings::title(model::SettingsPane::general)); }

QString GeneralFace::dashboardAddress(QObject* model, const QJSValue&) const {
  const std::shared_ptr<appmodel::AppModel> app = appOf(model);
  if (!app) return {};
  const std::string url =
      app->isSample() ? std::string(strings::General::dashboardAddress) : app->snapshot().host.dashboardURL;
  return QString::fromStdString(controls::SettingsControls::dashboardAddress(url));
}

// NameCard.

NameCard::NameCard(QObject* parent) : ModelForm(parent) {}

std::shared_ptr<void> NameCard::make(const std::shared_ptr<appmodel::AppModel>& app) {
  name_ = sheets::YourNameModel::Make(app);
  follow(name_->onChange);
  // The mode and the switch follow the snapshot too.
  followSnapshot(*app);
  return name_;
}

bool NameCard::on() const { return name_ && name_->isOn(); }

QString NameCard::mode() const {
  if (!name_) return QStringLiteral("off");
  switch (name_->mode()) {
    case sheets::YourNameModel::Mode::off: break;
    case sheets::YourNameModel::Mode::local: return QStringLiteral("local");
    case sheets::YourNameModel::Mode::account: return QStringLiteral("account");
  }
  return QStringLiteral("off");
}

QString NameCard::draft() const { return name_ ? QString::fromStdString(name_->draft()) : QString(); }

QString NameCard::problem() const {
  return name_ && name_->problem() ? QString::fromStdString(*name_->problem()) : QString();
}

bool NameCard::isSample() const { return name_ && name_->isSample(); }

QString NameCard::accountName() const { return name_ ? QString::fromStdString(name_->accountName()) : QString(); }

void NameCard::setUseName(bool on) {
  if (name_) name_->setUseName(on);
}

void NameCard::setDraft(const QString& text) {
  if (name_) name_->setDraft(text.toStdString());
}

void NameCard::sayChange() {
  if (name_) name_->sayChange();
}

// FileTypeCard.

FileTypeCard::FileTypeCard(QObject* parent) : QObject(parent) {}
FileTypeCard::~FileTypeCard() { *alive_ = false; }

void FileTypeCard::setModel(QObject* model) {
  if (model == face_) return;
  face_ = model;
  app_ = appOf(model);
  emit modelChanged();
  readOwner();
}

bool FileTypeCard::isFernwick() const { return std::holds_alternative<appmodel::FileTypeOwner::Fernwick>(owner_.value); }

QString FileTypeCard::subtitle() const {
  if (isFernwick()) return qs(strings::Files::opensSub);
  const auto& name = std::get<appmodel::FileTypeOwner::Other>(owner_.value).name;
  if (name && !name->empty()) return QString::fromStdString(strings::Files::otherSub(*name));
  return qs(strings::Files::otherUnknownSub);
}

bool FileTypeCard::switchEnabled() const { return app_ && (app_->isSample() || app_->fileTypes()); }

void FileTypeCard::readOwner() {
  owner_ = app_ && app_->fileTypes() ? app_->fileTypes()->owner() : appmodel::FileTypeOwner::fernwick();
  emit changed();
}

void FileTypeCard::makeDefault() { change(true); }
void FileTypeCard::stopOpening() { change(false); }

void FileTypeCard::change(bool toFernwick) {
  if (!app_) return;
  const std::shared_ptr<appmodel::FileTypeSettings> service = app_->fileTypes();
  if (!service) {
    owner_ = toFernwick ? appmodel::FileTypeOwner::fernwick() : appmodel::FileTypeOwner::other();
    emit changed();
    return;
  }
  auto done = [this, alive = std::weak_ptr<bool>(alive_), app = app_](base::Status status) {
    if (!status) app->say(status.error().message());
    auto live = alive.lock();
    if (live && *live) readOwner();
  };
  if (toFernwick)
    service->makeDefault(std::move(done));
  else
    service->stopOpening(std::move(done));
}

}  // namespace fernwick::app::screens
