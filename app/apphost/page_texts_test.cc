#include "app/apphost/page_texts.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace fernwick::apphost {
namespace {

TEST(PageTexts, AMemberIsItsTextOnlyWhenAString) {
  const QJsonObject o{{"text", "hi"}, {"number", 2}, {"list", QJsonArray{"hi"}}, {"null", QJsonValue::Null}};
  EXPECT_EQ(TextMember(o, "text"), "hi");
  for (const char* key : {"number", "list", "null", "missing"}) EXPECT_EQ(TextMember(o, key), QString()) << key;
}

// A character is a code point: a pair of surrogates counts once and is
// never split; a lone one counts once and takes nothing beside it along.
TEST(PageTexts, FirstCharsCountsCodePoints) {
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two units
  const QString lone_high = QString(QChar(0xD83D)), lone_low = QString(QChar(0xDE00));
  struct Case {
    QString text;
    qsizetype n;
    QString first;
  } cases[] = {
      {"abc", 2, "ab"},
      {"abc", 5, "abc"},
      {"abc", 0, ""},
      {"", 3, ""},
      {smile + smile + "x", 2, smile + smile},
      {"a" + smile + "b", 2, "a" + smile},
      {lone_high + "ab", 1, lone_high},
      {lone_high + "ab", 2, lone_high + "a"},
      {lone_low + lone_high + smile, 3, lone_low + lone_high + smile},
      {"ab" + lone_high, 3, "ab" + lone_high},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstChars(c.text, c.n), c.first) << c.text.toStdString() << " " << c.n;
}

}  // namespace
}  // namespace fernwick::apphost
