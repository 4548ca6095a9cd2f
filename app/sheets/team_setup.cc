#include "app/sheets/team_setup.h"

#include <chrono>

#include "app/appmodel/folder_chooser.h"
#include "app/controls/request_texts.h"
#include "app/loop/loop.h"
#include "app/strings/strings.h"

namespace fernwick::app::sheets {

std::shared_ptr<SetUpSheetModel> SetUpSheetModel::Make(std::shared_ptr<appmodel::AppModel> model,
                                                       std::string folderID, std::string path) {
  return std::shared_ptr<SetUpSheetModel>(new SetUpSheetModel(std::move(model), std::move(folderID), std::move(path)));
}

void SetUpSheetModel::chooseNew(std::string path) {
  path_ = std::move(path);
  existing_ = false;
  counts_.reset();
  refusal_.reset();
  changed();
}

void SetUpSheetModel::chooseExisting(std::function<void()> done) {
  const std::shared_ptr<appmodel::FolderChooser> chooser = model_->folderChooser();
  if (!chooser) return done();
  chooser->choose(path_, model_->snapshot(),
                  [self = shared_from_this(), done = std::move(done)](std::optional<std::string> chosen) {
                    if (chosen && !chosen->empty()) {
                      self->path_ = std::move(*chosen);
                      self->existing_ = true;
                      self->counts_.reset();
                      self->refusal_.reset();
                      self->changed();
                    }
                    done();
                  });
}

void SetUpSheetModel::setUp(std::function<void(bool)> done) {
  working_ = true;
  ++running_;
  changed();
  const bool confirmed = existing_ && counts_.has_value();
  model_->submit(HostAction{HostAction::setUpTeamFolder{folderID_, absolute(path_), existing_, confirmed}},
                 [self = shared_from_this(), done = std::move(done)](HostOutcome outcome) {
                   if (const HostRefusal* r = Refusal(outcome)) {
                     if (r->code == "confirm-needed" && r->counts) {
                       self->counts_ = r->counts;
                       self->refusal_.reset();
                     } else if (!IsSlotRefusal(*r)) {
                       self->refusal_ = r->text.empty() ? r->code : r->text;
                     }
                     self->working_ = --self->running_ > 0;
                     self->changed();
                     return done(false);
                   }
                   self->refusal_.reset();
                   self->following_ = true;
                   self->working_ = --self->running_ > 0;
                   self->changed();
                   done(true);
                 });
}

std::string SetUpSheetModel::absolute(std::string_view path, std::string_view home) {
  if (path == "~") return std::string(home);
  if (path.starts_with("~/")) {
    std::string out(home);
    while (out.size() > 1 && out.ends_with('/')) out.pop_back();
    if (out == "/") out.clear();
    out.append(path.substr(1));
    return out;
  }
  return std::string(path);
}

std::string SetUpSheetModel::absolute(std::string_view path) {
  if (!path.starts_with('~')) return std::string(path);
  return absolute(path, controls::RequestControls::HomeFolder());
}

SetUpSheetModel::Follow SetUpSheetModel::follow(const std::optional<model::Folder>& folder, double waited) {
  if (!folder || !folder->onThisMac) return waited >= 2.0 ? Follow::failed : Follow::running;
  if (folder->syncState == "syncing") return Follow::running;
  // A failed download leaves the folder served for a moment before the
  // core undoes the set-up: that is no finished download.
  if (folder->setUpFailed && !folder->setUpFailed->empty()) return Follow::failed;
  return Follow::finished;
}

std::shared_ptr<FirstDownloadFollower> FirstDownloadFollower::Make(std::shared_ptr<appmodel::AppModel> model,
                                                                   std::string folderID) {
  return std::shared_ptr<FirstDownloadFollower>(new FirstDownloadFollower(std::move(model), std::move(folderID)));
}

FirstDownloadFollower::~FirstDownloadFollower() { stop(); }

void FirstDownloadFollower::start() {
  auto model = model_.lock();
  if (!model) return;
  stop();
  loop_ = std::ref(model->loop());
  started_ = model->loop().Now();
  state_ = SetUpSheetModel::Follow::running;
  sawSyncing_ = false;
  look();
}

void FirstDownloadFollower::stop() {
  if (timer_ && loop_) loop_->get().Cancel(*timer_);
  timer_.reset();
}

void FirstDownloadFollower::look() {
  timer_.reset();
  auto model = model_.lock();
  if (!model) return;
  const std::optional<model::Folder> folder = model->snapshot().folder(folderID_);
  const double waited = std::chrono::duration<double>(model->loop().Now() - started_).count();
  state_ = SetUpSheetModel::follow(folder, waited);
  if (folder && folder->onThisMac && folder->syncState == "syncing") sawSyncing_ = true;
  // A snapshot taken while the core set the folder up (served, its session
  // not yet recorded) shows it here and not syncing: not yet finished, for
  // as long as a folder not here is waited for.
  if (state_ == SetUpSheetModel::Follow::finished && !sawSyncing_ && waited < 2.0)
    state_ = SetUpSheetModel::Follow::running;
  switch (state_) {
    case SetUpSheetModel::Follow::running:
      timer_ = model->loop().PostAfter(loop::Seconds(0.25), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->look();
      });
      return;
    case SetUpSheetModel::Follow::finished: model->setSheet(std::nullopt); return;
    case SetUpSheetModel::Follow::failed:
      model->setSheet(std::nullopt);
      model->say(std::string(strings::TeamSetup::firstDownloadFailedFor(folder && folder->setUpFailed ? std::optional<std::string_view>(*folder->setUpFailed) : std::nullopt)));
      return;
  }
}

}  // namespace fernwick::app::sheets
