// The desktop's print portal (org.freedesktop.portal.Print on the session
// bus): PreparePrint shows the desktop's print dialog, and once the person
// has chosen, Print hands it the PDF. A session without the portal, or a
// portal that refuses the call, counts as none: done is told false at once
// and the caller prints another way. The person's answer is awaited for at
// most ten minutes; a cancel or the time running out is done(true) too, as
// the portal took the job.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>

namespace fernwick::app::webwindow {

class PrintPortal : public QObject {
  Q_OBJECT

 public:
  explicit PrintPortal(QObject* parent = nullptr);
  ~PrintPortal() override;

  // Prints the PDF at path under title; done(false) when there is no
  // portal to take it. The PDF is removed once the portal has it (or has
  // been declined).
  void print(const std::string& pdf, const std::string& title, std::function<void(bool taken)> done);

 private slots:
  void responded(uint response, const QVariantMap& results);

 private:
  struct Job;
  void finish(bool taken);

  std::unique_ptr<Job> job_;
  unsigned serial_ = 0;
};

}  // namespace fernwick::app::webwindow
