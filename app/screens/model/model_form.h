// What the QML forms over app/sheets' models share: a QObject whose sheet
// model is made once, when its `model` (a Model) and whatever else the
// form needs are first all given, and kept for the form's life (a new
// sheet makes a new form). Until then a set of `model` takes the Model
// (anything else counts as none); after it, sets change nothing.
// madeChanged says the form was made; changed follows the sheet model and,
// for a form that asks, the app model's snapshot. The sheet model's answer
// reaches QML by answer: done is handed it while the form is there; once
// the form went (Cancel or Escape while the work ran), a success of work
// that closes the sheet still closes whatever sheet is up, as the sheet
// would have. Lives on the loop's thread.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <qqmlintegration.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/appmodel/listeners.h"

namespace fernwick::app::appmodel {
class AppModel;
}

namespace fernwick::app::screens {

class ModelForm : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY madeChanged)

 public:
  ~ModelForm() override;

  QObject* model() const { return face_; }
  void setModel(QObject* model);
  // The sheet model is made: all the form needs was given.
  bool made() const { return made_ != nullptr; }

 signals:
  void madeChanged();
  void changed();

 protected:
  explicit ModelForm(QObject* parent);

  // Makes the form's sheet model over app when the form has all it needs,
  // following its changes; null while something is missing. Asked at most
  // until it made one.
  virtual std::shared_ptr<void> make(const std::shared_ptr<appmodel::AppModel>& app) = 0;
  // Makes the form if it can and is not made yet: at each input given.
  void tryMake();
  // Emits changed at every change of changes, or of app's snapshot, until
  // the following ends.
  void follow(appmodel::Listeners<>& changes);
  void followSnapshot(appmodel::AppModel& app);
  // Ends the following, as the form's end does (before the sheet model
  // goes); a form whose end tells its sheet model ends it first.
  void stopFollowing();
  // done(ok) while the form lives; after it went, ok closes the sheet when
  // closes.
  std::function<void(bool)> answer(const QJSValue& done, bool closes = true);
  // The app model, once made.
  const std::shared_ptr<appmodel::AppModel>& app() const { return app_; }

 private:
  QPointer<QObject> face_;
  std::shared_ptr<appmodel::AppModel> app_;
  std::shared_ptr<void> made_;
  std::vector<appmodel::Listening> following_;
};

}  // namespace fernwick::app::screens
