#include "app/screens/folders/fix_forms.h"

#include "app/appmodel/app_model.h"
#include "app/model/preview_sheet.h"
#include "app/screens/model/qs.h"
#include "app/sheets/folder_relink.h"
#include "app/sheets/merge_sheet.h"
#include "app/strings/folder_page.h"

namespace fernwick::app::screens {
namespace {

// The child, its name, its parent's name and its count of HTML files.
struct MergeNames {
  std::string child, parent;
  int64_t documents = 0;
};

MergeNames namesOf(const model::HostSnapshot& s, const std::string& childID) {
  const std::optional<model::Folder> child = s.folder(childID);
  if (!child) return {};
  MergeNames out{.child = child->name, .documents = child->documentCount};
  if (child->parentID)
    if (const std::optional<model::Folder> parent = s.folder(*child->parentID)) out.parent = parent->name;
  return out;
}

}  // namespace

MergeForm::MergeForm(QObject* parent) : FolderSheetForm(parent) {}

std::shared_ptr<void> MergeForm::makeFor(const std::shared_ptr<appmodel::AppModel>& app,
                                         const model::PreviewSheet& sheet) {
  const auto* merge = std::get_if<model::PreviewSheet::Merge>(&sheet.value);
  if (!merge) return nullptr;
  sheet_ = sheets::MergeSheetModel::Make(app, merge->childID);
  follow(sheet_->onChange);
  followSnapshot(*app);
  return sheet_;
}

QString MergeForm::title() const {
  if (!sheet_) return {};
  const MergeNames n = namesOf(app()->snapshot(), sheet_->childID());
  return qs(strings::FolderPage::mergeTitle(n.child, n.parent));
}

QString MergeForm::message() const {
  if (!sheet_) return {};
  const MergeNames n = namesOf(app()->snapshot(), sheet_->childID());
  return qs(strings::FolderPage::mergeMessage(n.child, n.parent, n.documents));
}

QString MergeForm::action() const {
  if (!sheet_) return {};
  return qs(strings::FolderPage::mergeAction(namesOf(app()->snapshot(), sheet_->childID()).parent));
}

QString MergeForm::problem() const { return sheet_ && sheet_->problem() ? qs(*sheet_->problem()) : QString(); }
bool MergeForm::ready() const { return sheet_ && sheet_->ready(); }

void MergeForm::confirm() {
  // The model closes the sheet itself when the core merged.
  if (sheet_) sheet_->confirm([](bool) {});
}

RelinkForm::RelinkForm(QObject* parent) : FolderSheetForm(parent) {}

std::shared_ptr<void> RelinkForm::makeFor(const std::shared_ptr<appmodel::AppModel>& app,
                                          const model::PreviewSheet& sheet) {
  const auto* relink = std::get_if<model::PreviewSheet::RelinkFolder>(&sheet.value);
  if (!relink) return nullptr;
  sheet_ = sheets::FolderRelinkModel::Make(app, relink->folderID, relink->path);
  follow(sheet_->onChange);
  followSnapshot(*app);
  return sheet_;
}

QString RelinkForm::title() const {
  if (!sheet_) return {};
  const std::optional<model::Folder> f = app()->snapshot().folder(sheet_->folderID());
  return qs(strings::FolderPage::relinkTitle(f ? f->name : std::string()));
}

QString RelinkForm::path() const { return sheet_ ? qs(sheet_->path()) : QString(); }

QStringList RelinkForm::warningLines() const {
  QStringList out;
  if (sheet_)
    for (const std::string& line : sheet_->warningLines()) out.push_back(qs(line));
  return out;
}

QString RelinkForm::problem() const { return sheet_ && sheet_->problem() ? qs(*sheet_->problem()) : QString(); }
bool RelinkForm::ready() const { return sheet_ && sheet_->ready(); }

void RelinkForm::check() {
  if (sheet_) sheet_->check();
}

void RelinkForm::confirm(const QJSValue& done) {
  if (sheet_) sheet_->confirm(answer(done));
}

}  // namespace fernwick::app::screens
