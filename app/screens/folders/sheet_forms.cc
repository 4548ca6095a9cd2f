#include "app/screens/folders/sheet_forms.h"

#include "app/appmodel/app_model.h"
#include "app/model/preview_sheet.h"
#include "app/screens/model/qs.h"
#include "app/sheets/add_folder_sheet.h"
#include "app/sheets/trust_sheet.h"
#include "app/strings/add_folder_sheet.h"
#include "app/strings/folder_page.h"
#include "app/strings/trust_sheet.h"

namespace fernwick::app::screens {
namespace {

// A span of a message in rich text: its text escaped, monospaced or not.
QString span(std::string_view text, bool mono = false) {
  const QString escaped = qs(text).toHtmlEscaped();
  return mono ? QStringLiteral("<span style=\"font-family:monospace\">") + escaped + QStringLiteral("</span>") : escaped;
}

}  // namespace

AddFolderForm::AddFolderForm(QObject* parent) : FolderSheetForm(parent) {}

std::shared_ptr<void> AddFolderForm::makeFor(const std::shared_ptr<appmodel::AppModel>& app,
                                             const model::PreviewSheet& sheet) {
  const auto* add = std::get_if<model::PreviewSheet::AddFolder>(&sheet.value);
  if (!add) return nullptr;
  sheet_ = sheets::AddFolderSheetModel::Make(app, add->path, add->service);
  follow(sheet_->onChange);
  return sheet_;
}

QString AddFolderForm::title() const { return sheet_ ? qs(strings::AddFolderSheet::title(sheet_->name())) : QString(); }
QString AddFolderForm::message() const { return sheet_ ? span(sheet_->path(), true) : QString(); }
QString AddFolderForm::sharedTitle() const {
  return sheet_ ? qs(strings::FolderPage::sharedTitle(sheet_->serviceName())) : QString();
}
bool AddFolderForm::shared() const { return sheet_ && sheet_->shared(); }
QString AddFolderForm::problem() const { return sheet_ && sheet_->problem() ? qs(*sheet_->problem()) : QString(); }
bool AddFolderForm::ready() const { return sheet_ && sheet_->ready(); }

void AddFolderForm::setShared(bool on) {
  if (sheet_) sheet_->setShared(on);
}

void AddFolderForm::add(const QJSValue& done) {
  if (sheet_) sheet_->add(answer(done));
}

TrustForm::TrustForm(QObject* parent) : FolderSheetForm(parent) {}

std::shared_ptr<void> TrustForm::makeFor(const std::shared_ptr<appmodel::AppModel>& app,
                                         const model::PreviewSheet& sheet) {
  const auto* trust = std::get_if<model::PreviewSheet::TrustFolder>(&sheet.value);
  if (!trust) return nullptr;
  sheet_ = sheets::TrustSheetModel::Make(app, trust->name, trust->path);
  follow(sheet_->onChange);
  return sheet_;
}

bool TrustForm::isMainFolder() const { return sheet_ && sheet_->isMainFolder(); }

QString TrustForm::title() const {
  if (!sheet_) return {};
  return qs(sheet_->isMainFolder() ? strings::TrustSheet::mainTitle(sheet_->name())
                                   : strings::TrustSheet::title(sheet_->name()));
}

QString TrustForm::message() const {
  if (!sheet_) return {};
  namespace T = strings::TrustSheet;
  if (sheet_->isMainFolder())
    return span(T::mainStart(sheet_->name())) + span(T::fernwick, true) + span(T::mainEnd);
  return span(T::every) + span(T::fernwick, true) + span(T::fileIn) + span(sheet_->path(), true) +
         span(T::willSave) + span(sheet_->name(), true) + span(T::canChange);
}

int TrustForm::insideCount() const { return sheet_ ? static_cast<int>(sheet_->insideNames().size()) : 0; }

QString TrustForm::insideText() const {
  if (!sheet_ || sheet_->insideNames().empty()) return {};
  return qs(strings::TrustSheet::inside(sheet_->name(), static_cast<int64_t>(sheet_->insideNames().size())));
}

QString TrustForm::warning() const {
  const auto w = sheet_ ? sheet_->newAddressWarning() : std::nullopt;
  return w ? qs(*w) : QString();
}

QString TrustForm::problem() const { return sheet_ && sheet_->problem() ? qs(*sheet_->problem()) : QString(); }
QString TrustForm::trustTitle() const { return sheet_ ? qs(sheet_->trustTitle()) : QString(); }
bool TrustForm::ready() const { return sheet_ && sheet_->ready(); }

void TrustForm::check() {
  if (sheet_) sheet_->check();
}

void TrustForm::chooseAnother(const QJSValue& done) {
  if (sheet_) sheet_->chooseAnother(answer(done, false));
}

void TrustForm::trust(const QJSValue& done) {
  if (sheet_) sheet_->trust(answer(done));
}

}  // namespace fernwick::app::screens
