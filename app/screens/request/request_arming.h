// `RequestArming` in QML (module Fernwick.Request): the gate of a request's
// answer buttons. Each rearm disarms it and, 0.7 seconds later on the
// model's loop, arms it, unless a newer rearm has begun (which abandons the
// older wait) or the gate went away. It rearms when its model is set,
// whenever its key changes (the question's id, revision and anything else
// that makes a new showing) and whenever a window of the app takes the
// focus. Unarmed, it lets only the refusals through ("deny",
// "deny-document" and "never").
#pragma once

#include <QObject>
#include <QString>
#include <qqmlintegration.h>

#include "app/screens/request/loop_delay.h"

namespace fernwick::app::screens {

class RequestArming : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
  Q_PROPERTY(bool armed READ armed NOTIFY armedChanged)

 public:
  explicit RequestArming(QObject* parent = nullptr);

  QObject* model() const { return delay_.model(); }
  void setModel(QObject* model);
  QString key() const { return key_; }
  void setKey(const QString& key);
  bool armed() const { return armed_; }

  // Whether answer may be sent now: always once armed, else only a refusal.
  Q_INVOKABLE bool allows(const QString& answer) const;
  // Disarms now and arms after the delay.
  Q_INVOKABLE void rearm();

 signals:
  void modelChanged();
  void keyChanged();
  void armedChanged();

 private:
  void setArmed(bool armed);

  LoopDelay delay_;
  QString key_;
  bool armed_ = false;
};

}  // namespace fernwick::app::screens
