#include "app/webwindow/print_portal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusObjectPath>
#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace fernwick::app::webwindow {
namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPrint = "org.freedesktop.portal.Print";
constexpr int kAnswerMs = 10 * 60 * 1000;

}  // namespace

struct PrintPortal::Job {
  std::string pdf;
  QString title;
  QString request;  // the object path of the portal's answer
  std::function<void(bool)> done;
  QTimer timer;
};

PrintPortal::PrintPortal(QObject* parent) : QObject(parent) {}

PrintPortal::~PrintPortal() {
  if (job_) QFile::remove(QString::fromStdString(job_->pdf));
}

void PrintPortal::print(const std::string& pdf, const std::string& title, std::function<void(bool)> done) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // One job at a time: a second print while the dialog is up goes the
  // other way.
  if (job_ || !bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService)) {
    done(false);
    return;
  }
  job_ = std::make_unique<Job>();
  job_->pdf = pdf;
  job_->title = QString::fromStdString(title);
  job_->done = std::move(done);
  // The answer comes at a path made of our bus name and a token of ours,
  // listened to before the call so that it cannot be missed.
  const QString token = QStringLiteral("fernwick_print_%1").arg(++serial_);
  QString sender = bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  job_->request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  bus.connect(kService, job_->request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
              this, SLOT(responded(uint, QVariantMap)));
  job_->timer.setSingleShot(true);
  QObject::connect(&job_->timer, &QTimer::timeout, this, [this] { finish(true); });
  job_->timer.start(kAnswerMs);

  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kPrint, QStringLiteral("PreparePrint"));
  call << QString() << job_->title << QVariantMap() << QVariantMap()
       << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("modal"), true}};
  auto* watch = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  QObject::connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch] {
    watch->deleteLater();
    if (watch->isError() && job_) finish(false);
  });
}

void PrintPortal::responded(uint response, const QVariantMap& results) {
  if (!job_) return;
  if (response != 0) return finish(true);  // the person cancelled
  const int fd = ::open(job_->pdf.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return finish(true);
  QDBusUnixFileDescriptor file(fd);  // a duplicate; ours is closed here
  ::close(fd);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kPrint, QStringLiteral("Print"));
  QVariantMap options;
  if (results.contains(QStringLiteral("token"))) options.insert(QStringLiteral("token"), results.value("token").toUInt());
  call << QString() << job_->title << QVariant::fromValue(file) << options;
  QDBusConnection::sessionBus().asyncCall(call);
  finish(true);
}

void PrintPortal::finish(bool taken) {
  std::unique_ptr<Job> job = std::move(job_);
  QDBusConnection::sessionBus().disconnect(kService, job->request, QStringLiteral("org.freedesktop.portal.Request"),
                                           QStringLiteral("Response"), this, SLOT(responded(uint, QVariantMap)));
  // Declined or handed over, the portal no longer needs the file; not
  // taken, the caller does.
  if (taken) QFile::remove(QString::fromStdString(job->pdf));
  if (job->done) job->done(taken);
}

}  // namespace fernwick::app::webwindow
