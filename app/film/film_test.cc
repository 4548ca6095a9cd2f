// The film view under a real X server: what it draws over the window behind
// it and which moves of its page it lets through.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/film/film_setup.h"
#include "lib/base/process.h"
#include "lib/base/xvfb_testing.h"

Q_IMPORT_QML_PLUGIN(FilmPlugin)

namespace fernwick::film {
namespace {

// Waits for a condition while the event loop runs; bounded so that a film
// that never loads fails the test instead of hanging it.
bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

class Film {
 public:
  // A 200 by 200 window with a red backdrop under a film view of html
  // (none when html is null).
  explicit Film(const char* html) {
    std::string text =
        "import QtQuick\nimport QtQuick.Window\nimport Film\n"
        "Window { width: 200; height: 200; visible: true; color: 'red'\n"
        "  property int asked: 0\n"
        "  FilmView { id: film; objectName: 'film'; anchors.fill: parent\n";
    if (html) text += std::string("    html: ") + html + "\n";
    text += "    onNavigationRequested: function(request) { asked++ } } }";
    static QQmlEngine* engine = new QQmlEngine;
    QQmlComponent component(engine);
    component.setData(QByteArray::fromStdString(text), QUrl(QStringLiteral("file:///film.qml")));
    window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    errors_ = component.errorString().toStdString();
    if (window_) film_ = window_->findChild<QQuickItem*>(QStringLiteral("film"));
  }

  QQuickWindow* window() const { return window_.get(); }
  QQuickItem* film() const { return film_; }
  const std::string& errors() const { return errors_; }

  QColor pixel(int x, int y) const {
    QImage image = window_->grabWindow();
    if (image.isNull()) return {};
    return image.pixelColor(x, y);
  }
  bool loaded() const { return film_->property("loadProgress").toInt() == 100 && !film_->property("loading").toBool(); }
  QString url() const { return film_->property("url").toUrl().toString(); }
  int asked() const { return window_->property("asked").toInt(); }

  // A real click of the X server's pointer at a point of the window, as a
  // person's click arrives.
  bool click(QPoint at) {
    const QPoint g = window_->mapToGlobal(at);
    auto run = base::Run({"xdotool", "mousemove", "--sync", std::to_string(g.x()), std::to_string(g.y()), "click", "1"},
                         "", std::chrono::seconds(30));
    return run && run->status.ok();
  }

 private:
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* film_ = nullptr;
  std::string errors_;
};

// A page server on 127.0.0.1 that answers every request with a small page
// and counts the connections it took.
class PageServer {
 public:
  PageServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          socket->readAll();
          socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                        "<html><title>away</title><body style=\"background:#ff00ff\"></body></html>");
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/away"; }
  int connections() const { return connections_; }

 private:
  QTcpServer server_;
  int connections_ = 0;
};

bool isRgb(const QColor& c, int r, int g, int b) { return c.red() == r && c.green() == g && c.blue() == b; }

TEST(FilmView, TransparentFilmShowsTheBackdrop) {
  Film f("'<html><body style=\"margin:0;background:transparent\">"
         "<div style=\"width:40px;height:40px;background:#0000ff\"></div></body></html>'");
  ASSERT_NE(f.film(), nullptr) << f.errors();
  // Once the film's blue square is on screen, the rest shows the red behind.
  ASSERT_TRUE(waitFor([&] { return f.loaded() && isRgb(f.pixel(20, 20), 0, 0, 255); })) << f.url().toStdString();
  const QColor c = f.pixel(150, 150);
  EXPECT_TRUE(isRgb(c, 255, 0, 0)) << c.name().toStdString();
}

TEST(FilmView, ClickedLinkKeepsTheFilmButItsOwnScriptMayMoveIt) {
  PageServer server;
  const std::string page = "'<html><body style=\"margin:0\"><a href=\"" + server.address() +
                           "\" style=\"display:block;width:200px;height:200px;background:#00ff00\">away</a>"
                           "</body></html>'";
  Film link(page.c_str());
  ASSERT_NE(link.film(), nullptr) << link.errors();
  ASSERT_TRUE(waitFor([&] { return link.loaded() && isRgb(link.pixel(100, 100), 0, 255, 0); }));
  const QString before = link.url();
  const int asked = link.asked();
  ASSERT_TRUE(link.click(QPoint(100, 100))) << "xdotool did not click";
  ASSERT_TRUE(waitFor([&] { return link.asked() > asked; })) << "the click reached no link";
  // A followed link would reach the server at once; give it the chance.
  QElapsedTimer t;
  t.start();
  while (server.connections() == 0 && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(link.url(), before);
  EXPECT_TRUE(isRgb(link.pixel(100, 100), 0, 255, 0));

  Film moves("'<html><body><script>setTimeout(function() { location.href = \"about:blank#moved\" }, 0)"
             "</script></body></html>'");
  ASSERT_NE(moves.film(), nullptr) << moves.errors();
  ASSERT_TRUE(waitFor([&] { return moves.url() == QStringLiteral("about:blank#moved"); }))
      << moves.url().toStdString();
}

TEST(FilmView, WithoutHtmlDrawsNothing) {
  Film f(nullptr);
  ASSERT_NE(f.film(), nullptr) << f.errors();
  ASSERT_TRUE(waitFor([&] { return f.window()->isExposed(); }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(f.url().isEmpty()) << f.url().toStdString();
  for (QPoint p : {QPoint(5, 5), QPoint(100, 100), QPoint(195, 195)}) {
    const QColor c = f.pixel(p.x(), p.y());
    EXPECT_TRUE(isRgb(c, 255, 0, 0)) << p.x() << "," << p.y() << " " << c.name().toStdString();
  }
}

}  // namespace
}  // namespace fernwick::film

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  base::XvfbDisplay display("800x600x24");
  if (display.name().empty()) {
    std::fprintf(stderr, "film tests need an X server: %s\n", display.why().c_str());
    return 1;
  }
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  fernwick::film::prepareFilm();
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
