#include "app/screens/folders/fix_forms.h"

#include "app/appmodel/app_model.h"
#include "app/screens/folders/form_parts.h"
#include "app/screens/model/model_object.h"
#include "app/sheets/folder_relink.h"
#include "app/sheets/merge_sheet.h"
#include "app/strings/folder_page.h"

namespace fernwick::app::screens {
namespace {

using FormParts::answer;
using FormParts::sheetOf;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Tells the form of every new snapshot: the names it shows follow it.
template <typename Form>
appmodel::Listening followSnapshot(Form* form, appmodel::AppModel& app) {
  return app.onChange.subscribe([form](appmodel::AppModel::Property p) {
    if (p == appmodel::AppModel::Property::snapshot) emit form->changed();
  });
}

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

MergeForm::MergeForm(QObject* parent) : QObject(parent) {}
MergeForm::~MergeForm() {
  listening_.stop();
  snapshot_.stop();
}

void MergeForm::setModel(QObject* model) {
  if (sheet_) return;
  face_ = qobject_cast<ModelObject*>(model);
  make();
}

void MergeForm::setSheet(const QJSValue& sheet) {
  if (sheet_) return;
  given_ = sheet;
  make();
}

void MergeForm::make() {
  if (sheet_ || !face_) return;
  auto s = sheetOf(given_);
  const auto* merge = s ? std::get_if<model::PreviewSheet::Merge>(&s->value) : nullptr;
  if (!merge) return;
  app_ = qobject_cast<ModelObject*>(face_.data())->model();
  sheet_ = sheets::MergeSheetModel::Make(app_, merge->childID);
  listening_ = sheet_->onChange.subscribe([this] { emit changed(); });
  snapshot_ = followSnapshot(this, *app_);
  emit madeChanged();
  emit changed();
}

QString MergeForm::title() const {
  if (!sheet_) return {};
  const MergeNames n = namesOf(app_->snapshot(), sheet_->childID());
  return qs(strings::FolderPage::mergeTitle(n.child, n.parent));
}

QString MergeForm::message() const {
  if (!sheet_) return {};
  const MergeNames n = namesOf(app_->snapshot(), sheet_->childID());
  return qs(strings::FolderPage::mergeMessage(n.child, n.parent, n.documents));
}

QString MergeForm::action() const {
  if (!sheet_) return {};
  return qs(strings::FolderPage::mergeAction(namesOf(app_->snapshot(), sheet_->childID()).parent));
}

QString MergeForm::problem() const { return sheet_ && sheet_->problem() ? qs(*sheet_->problem()) : QString(); }
bool MergeForm::ready() const { return sheet_ && sheet_->ready(); }

void MergeForm::confirm() {
  // The model closes the sheet itself when the core merged.
  if (sheet_) sheet_->confirm([](bool) {});
}

RelinkForm::RelinkForm(QObject* parent) : QObject(parent) {}
RelinkForm::~RelinkForm() {
  listening_.stop();
  snapshot_.stop();
}

void RelinkForm::setModel(QObject* model) {
  if (sheet_) return;
  face_ = qobject_cast<ModelObject*>(model);
  make();
}

void RelinkForm::setSheet(const QJSValue& sheet) {
  if (sheet_) return;
  given_ = sheet;
  make();
}

void RelinkForm::make() {
  if (sheet_ || !face_) return;
  auto s = sheetOf(given_);
  const auto* relink = s ? std::get_if<model::PreviewSheet::RelinkFolder>(&s->value) : nullptr;
  if (!relink) return;
  app_ = qobject_cast<ModelObject*>(face_.data())->model();
  sheet_ = sheets::FolderRelinkModel::Make(app_, relink->folderID, relink->path);
  listening_ = sheet_->onChange.subscribe([this] { emit changed(); });
  snapshot_ = followSnapshot(this, *app_);
  emit madeChanged();
  emit changed();
}

QString RelinkForm::title() const {
  if (!sheet_) return {};
  const std::optional<model::Folder> f = app_->snapshot().folder(sheet_->folderID());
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
  if (sheet_) sheet_->confirm(answer(this, done, app_));
}

}  // namespace fernwick::app::screens
