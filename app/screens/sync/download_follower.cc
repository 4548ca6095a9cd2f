#include "app/screens/sync/download_follower.h"

#include "app/appmodel/app_model.h"
#include "app/screens/model/model_object.h"
#include "app/sheets/team_setup.h"

namespace fernwick::app::screens {

DownloadFollower::DownloadFollower(QObject* parent) : QObject(parent) {}

DownloadFollower::~DownloadFollower() {
  if (follower_) follower_->stop();
}

void DownloadFollower::setModel(QObject* model) {
  if (model_ == model) return;
  model_ = model;
  restart();
  emit modelChanged();
}

void DownloadFollower::setFolderID(const QString& id) {
  if (folderID_ == id) return;
  folderID_ = id;
  restart();
  emit folderIDChanged();
}

void DownloadFollower::setRunning(bool running) {
  if (running_ == running) return;
  running_ = running;
  restart();
  emit runningChanged();
}

void DownloadFollower::restart() {
  if (follower_) follower_->stop();
  follower_.reset();
  auto* m = qobject_cast<ModelObject*>(model_.data());
  if (!running_ || !m || folderID_.isEmpty()) return;
  follower_ = sheets::FirstDownloadFollower::Make(m->model(), folderID_.toStdString());
  // Started from the loop, not from inside the change that showed the view:
  // its first look may already close the sheet that holds it.
  m->model()->loop().Post([weak = std::weak_ptr<sheets::FirstDownloadFollower>(follower_)] {
    if (auto f = weak.lock()) f->start();
  });
}

}  // namespace fernwick::app::screens
