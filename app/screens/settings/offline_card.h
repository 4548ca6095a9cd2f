// `OfflineCard` in QML (module Fernwick.Settings): the Advanced pane's
// "Works offline" card over a Model. It reads the shown state: the policy
// and the on/off value of an action still queued or running for their slot
// ("prefs.offlinePolicy", "prefs.offlineCopies"), else the snapshot's. Each
// edit builds the shown policy with one thing changed and sends it whole,
// nothing when it equals the shown one. The field's draft, its message and
// the two questions are the view's; this keeps nothing but its Model.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <qqmlintegration.h>

#include <memory>

#include "app/appmodel/listeners.h"
#include "app/model/offline_policy.h"

namespace fernwick::app::appmodel {
class AppModel;
}

namespace fernwick::app::screens {

class OfflineCard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool on READ on NOTIFY changed)
  Q_PROPERTY(QString mode READ mode NOTIFY changed)
  Q_PROPERTY(QString space READ space NOTIFY changed)
  Q_PROPERTY(bool limited READ limited NOTIFY changed)
  Q_PROPERTY(bool images READ images NOTIFY changed)
  Q_PROPERTY(bool video READ video NOTIFY changed)
  Q_PROPERTY(bool audio READ audio NOTIFY changed)
  Q_PROPERTY(QString limitText READ limitText NOTIFY changed)
  Q_PROPERTY(bool usable READ usable NOTIFY changed)
  Q_PROPERTY(bool controlsDisabled READ controlsDisabled NOTIFY changed)
  Q_PROPERTY(bool showsChoices READ showsChoices NOTIFY changed)
  Q_PROPERTY(QString usage READ usage NOTIFY changed)
  Q_PROPERTY(bool canClear READ canClear NOTIFY changed)

 public:
  explicit OfflineCard(QObject* parent = nullptr);
  ~OfflineCard() override;

  QObject* model() const { return face_; }
  void setModel(QObject* model);

  bool on() const;
  QString mode() const;   // "default" or "full"
  QString space() const;  // "500mb", "2gb" or "10gb"
  bool limited() const;
  bool images() const;
  bool video() const;
  bool audio() const;
  // The shown limit as the field shows it: "" for none.
  QString limitText() const;
  // Whether the core has its cache folder (always on the sample).
  bool usable() const;
  bool controlsDisabled() const;
  // The two choices and the usage row: on and usable.
  bool showsChoices() const;
  QString usage() const;
  bool canClear() const;

  Q_INVOKABLE void turnOn();
  Q_INVOKABLE void turnOff();
  Q_INVOKABLE void clear();
  Q_INVOKABLE void setMode(const QString& mode);
  Q_INVOKABLE void setSpace(const QString& space);
  Q_INVOKABLE void setLimited(bool limited);
  // which: "images", "video" or "audio".
  Q_INVOKABLE void setMedia(const QString& which, bool on);
  // Sends the typed limit; false, with nothing sent, when it does not parse.
  Q_INVOKABLE bool commitLimit(const QString& typed);

 signals:
  void modelChanged();
  void changed();

 private:
  model::OfflinePolicy shown() const;
  void sendPolicy(const model::OfflinePolicy& policy);
  void sendCopies(bool on);
  // After a send: the action is queued on the loop; once it is in its slot
  // the card shows it.
  void followSend();

  QPointer<QObject> face_;
  std::shared_ptr<appmodel::AppModel> app_;
  appmodel::Listening listening_;
};

}  // namespace fernwick::app::screens
