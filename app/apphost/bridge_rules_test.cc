#include "app/apphost/bridge_rules.h"

#include <gtest/gtest.h>

namespace fernwick::apphost {
namespace {

TEST(BridgeRules, ShapesOfIdPowerAndMethod) {
  struct Case {
    bool (*shape)(const QJsonValue&);
    QJsonValue value;
    bool fits;
  } cases[] = {
      {IdShape, QStringLiteral("a"), true},
      {IdShape, QString(24, u'x'), true},
      {IdShape, QString(25, u'x'), false},
      {IdShape, QStringLiteral(""), false},
      {IdShape, QStringLiteral("a.b"), false},
      {IdShape, QStringLiteral("A_z-09"), true},
      {IdShape, QStringLiteral("é"), false},
      {IdShape, 7, false},
      {PowerShape, QStringLiteral("files"), true},
      {PowerShape, QStringLiteral("full-access"), true},
      {PowerShape, QStringLiteral("a-"), true},
      {PowerShape, QStringLiteral("a"), true},
      {PowerShape, QString(32, u'a'), true},
      {PowerShape, QString(33, u'a'), false},
      {PowerShape, QStringLiteral("Files"), false},
      {PowerShape, QStringLiteral("-a"), false},
      {PowerShape, QStringLiteral("service:ab"), false},
      {PowerShape, QStringLiteral("service:abc"), true},
      {PowerShape, QStringLiteral("service:a-9"), true},
      {PowerShape, QStringLiteral("service:ab-"), false},
      {PowerShape, QStringLiteral("service:9ab"), false},
      {PowerShape, QStringLiteral("service:") + QString(32, u'a'), true},
      {PowerShape, QStringLiteral("service:") + QString(33, u'a'), false},
      {PowerShape, QJsonValue(), false},
      {MethodShape, QStringLiteral("readText"), true},
      {MethodShape, QString(32, u'a'), true},
      {MethodShape, QString(33, u'a'), false},
      {MethodShape, QStringLiteral("read2"), false},
      {MethodShape, QStringLiteral(""), false},
      {MethodShape, true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shape(c.value), c.fits) << c.value.toString().toStdString();
}

TEST(BridgeRules, ArgsLimitsByPowerAndMethod) {
  EXPECT_EQ(ArgsLimit("files", "use"), 1048576u);
  EXPECT_EQ(ArgsLimit("files", "writeText"), 23068672u);
  EXPECT_EQ(ArgsLimit("clipboard", "writeText"), 23068672u);
  EXPECT_EQ(ArgsLimit("files", "writeBytes"), 23068672u);
  EXPECT_EQ(ArgsLimit("ai", "ask"), 23068672u);
  EXPECT_EQ(ArgsLimit("ai", "use"), 1048576u);
  EXPECT_EQ(ArgsLimit("service:abc", "invoke"), 4259840u);
  EXPECT_EQ(ArgsLimit("service:abc", "writeText"), 23068672u);
  EXPECT_EQ(ArgsLimit("commands", "invoke"), 1048576u);
}

TEST(BridgeRules, OriginsKeysAndFragments) {
  EXPECT_EQ(OriginOf(QUrl("http://notes.localhost:4545/a.html#x")), "http://notes.localhost:4545");
  EXPECT_EQ(OriginOf(QUrl("http://notes.localhost:80/a.html")), "http://notes.localhost");
  EXPECT_EQ(OriginOf(QUrl("https://notes.localhost/a.html")), "https://notes.localhost");
  EXPECT_EQ(OriginOf(QUrl("about:blank")), "");
  EXPECT_EQ(CallKey(3, "a"), "3.a");
  EXPECT_EQ(WithoutFragment(QUrl("http://h/a.html#b")), QUrl("http://h/a.html"));
  EXPECT_EQ(WithoutFragment(QUrl()), WithoutFragment(QUrl()));
}

}  // namespace
}  // namespace fernwick::apphost
