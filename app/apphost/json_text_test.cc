#include "app/apphost/json_text.h"

#include <QJsonDocument>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace fernwick::apphost {
namespace {

// Whatever an object holds, its text is Qt's own, byte for byte.
TEST(CompactJson, WritesAsQtWrites) {
  const std::vector<std::string> cases = {
      R"({})",
      R"({"a":"plain","b":""})",
      R"({"t":"quote \" backslash \\ slash / feed\n tab\t cr\r \b \f \u0001 \u001f \u007f"})",
      R"({"t":"é ü 中文 \u2028 \uffff","😀 key":"😀","\ud800":"lone \udc00 \ud83d"})",
      R"({"n":0,"m":-0,"i":9007199254740993,"f":2.5,"e":1e300,"s":1.5e-7,"g":-12345678901234567890})",
      R"({"list":[1,"two",[3,{"four":4}],null,true,false,"\"x\""],"o":{"z":null,"a":{"b":{"c":[]}}}})",
      R"({"\"key\"":1,"back\\slash":{"\n":"line"}})",
  };
  for (const std::string& text : cases) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
    EXPECT_EQ(CompactJson(doc.object()).toStdString(), doc.toJson(QJsonDocument::Compact).toStdString()) << text;
  }
  // A long text, with and without something to escape at its end or in
  // a block of its own.
  for (const QString& tail : {QString(), QStringLiteral("\"end\""), QStringLiteral("\n"), QStringLiteral("a\\"),
                              QStringLiteral("\uFFFD"), QString(QChar(0xD800)), QStringLiteral("\u00E9\U0001F600")}) {
    for (const QString& head : {QString(), QStringLiteral("\uF8FF")}) {
      const QJsonObject o{{"handle", "h"}, {"text", head + QString(1 << 20, u'x') + tail}};
      EXPECT_TRUE(CompactJson(o) == QJsonDocument(o).toJson(QJsonDocument::Compact)) << tail.toStdString();
    }
  }
}

// Where the object or array a text begins with ends, its texts skipped
// whole whatever they hold.
TEST(NestedLength, EndsWhereTheNestingCloses) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {R"({})", 2},
      {R"({"a":[1,{"b":"}"}],"c":"]"} and more)", 27},
      {R"({"a":"\"}"} x)", 11},
      {R"({"a":"\\"} x)", 10},
      {R"({"a":"\\\"}"} x)", 13},
      {R"([[],[[]]],)", 9},
      {R"({"a":1)", 0},
      {R"({"a":"}})", 0},
      {R"("a")", 0},
      {"", 0},
  };
  for (const auto& [text, length] : cases) EXPECT_EQ(NestedLength(text), length) << text;
}

}  // namespace
}  // namespace fernwick::apphost
