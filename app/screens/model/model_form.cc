#include "app/screens/model/model_form.h"

#include "app/appmodel/app_model.h"
#include "app/screens/model/model_object.h"

namespace fernwick::app::screens {

ModelForm::ModelForm(QObject* parent) : QObject(parent) {}

ModelForm::~ModelForm() { stopFollowing(); }

void ModelForm::setModel(QObject* model) {
  if (made_) return;
  face_ = qobject_cast<ModelObject*>(model);
  tryMake();
}

void ModelForm::tryMake() {
  if (made_ || !face_) return;
  const std::shared_ptr<appmodel::AppModel>& app = qobject_cast<ModelObject*>(face_.data())->model();
  std::shared_ptr<void> made = make(app);
  if (!made) return;
  app_ = app;
  made_ = std::move(made);
  emit madeChanged();
  emit changed();
}

void ModelForm::follow(appmodel::Listeners<>& changes) {
  following_.push_back(changes.subscribe([this] { emit changed(); }));
}

void ModelForm::followSnapshot(appmodel::AppModel& app) {
  following_.push_back(app.onChange.subscribe([this](appmodel::AppModel::Property p) {
    if (p == appmodel::AppModel::Property::snapshot) emit changed();
  }));
}

std::function<void(bool)> ModelForm::answer(const QJSValue& done, bool closes) {
  return [self = QPointer<ModelForm>(this), done, app = app_, closes](bool ok) mutable {
    if (self) {
      if (done.isCallable()) done.call({QJSValue(ok)});
    } else if (ok && closes) {
      app->setSheet(std::nullopt);
    }
  };
}

void ModelForm::stopFollowing() {
  for (appmodel::Listening& l : following_) l.stop();
}

}  // namespace fernwick::app::screens
