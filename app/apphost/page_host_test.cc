#include "app/apphost/page_host.h"

#include <QGuiApplication>
#include <QList>
#include <QWebEngineScript>
#include <QtWebEngineQuick/qquickwebengineprofile.h>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fernwick::apphost {
namespace {

// The profile's scripts of that name.
QList<QWebEngineScript> Scripts(QQuickWebEngineProfile& profile, const char* name) {
  QList<QWebEngineScript> found;
  auto* scripts = profile.property("userScripts").value<QObject*>();
  if (scripts != nullptr)
    QMetaObject::invokeMethod(scripts, "find", Q_RETURN_ARG(QList<QWebEngineScript>, found),
                              Q_ARG(QString, QString::fromLatin1(name)));
  return found;
}

// The owner of the first launch answer, then the owners later answers name:
// once one is "elsewhere", every frame of every later document loses its
// peer connections, and no later answer gives them back.
TEST(PagePeerConnections, TheFirstElsewhereTurnsThemOffForGood) {
  static int argc = 1;
  static char arg0[] = "app_apphost_test";
  static char* argv[] = {arg0, nullptr};
  // The engine's sandbox does not run as root.
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QtWebEngineQuick::initialize();
  QGuiApplication app(argc, argv);
  struct Case {
    std::string first;
    std::vector<std::string> later;
    std::vector<bool> off;  // after the first answer, then after each later one
  };
  const std::vector<Case> cases = {
      {"yours", {}, {false}},
      {"elsewhere", {}, {true}},
      {"yours", {"elsewhere"}, {false, true}},
      {"", {"yours", "elsewhere", "elsewhere"}, {false, false, true, true}},
      {"elsewhere", {"yours", ""}, {true, true, true}},
      {"yours", {"Elsewhere", "yours"}, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    QQuickWebEngineProfile profile;
    PageHost host("Notes", PageHost::Document{"", "/", c.first, {}, QUrl()}, false, nullptr);
    host.AddUserScripts(&profile);
    ASSERT_EQ(Scripts(profile, "wispPrint").size(), 1);
    for (size_t i = 0; i < c.off.size(); i++) {
      if (i > 0) host.Relaunched(c.later[i - 1], &profile);
      SCOPED_TRACE(i);
      EXPECT_EQ(host.PeerConnectionsOff(), c.off[i]);
      const QList<QWebEngineScript> off = Scripts(profile, "wispPeerConnectionsOff");
      ASSERT_EQ(off.size(), c.off[i] ? 1 : 0);
      if (off.empty()) continue;
      EXPECT_TRUE(off[0].runsOnSubFrames());
      EXPECT_EQ(off[0].injectionPoint(), QWebEngineScript::DocumentCreation);
      EXPECT_TRUE(off[0].sourceCode().contains("delete window.RTCPeerConnection"));
    }
  }
}

}  // namespace
}  // namespace fernwick::apphost
