#include "app/apphost/menu_entries.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace fernwick::apphost {
namespace {

QJsonValue Parse(const char* text) {
  const QJsonDocument d = QJsonDocument::fromJson(QByteArray(text));
  return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

QJsonArray Entries(int n) {
  QJsonArray a;
  for (int i = 0; i < n; i++) a.append(QJsonObject{{"id", QStringLiteral("e%1").arg(i)}, {"label", "Entry"}});
  return a;
}

TEST(MenuEntries, AnEntryKeepsWhatAMenuMayShow) {
  struct Case {
    const char* entry;
    MenuEntry want;
  } cases[] = {
      {R"({"id":"x","label":"Export","accelerator":"Ctrl+Shift+E"})",
       {"Export", "x", "Ctrl+Shift+E", "Ctrl+Shift+E", true, false}},
      // The bare shortcuts every window keeps are left off; the entry stays.
      {R"({"id":"q","label":"Quit it","accelerator":"Ctrl+Q"})", {"Quit it", "q", "", "", true, false}},
      {R"({"id":"w","label":"W","accelerator":"Cmd+W"})", {"W", "w", "", "", true, false}},
      {R"({"id":"sq","label":"Sign out","accelerator":"Ctrl+Shift+Q"})",
       {"Sign out", "sq", "Ctrl+Shift+Q", "Ctrl+Shift+Q", true, false}},
      {R"({"id":"p","label":"P","accelerator":"Shift+P"})", {"P", "p", "", "", true, false}},
      {R"({"id":"n","label":"N","accelerator":"Ctrl++"})", {"N", "n", "", "", true, false}},
      {R"({"id":"r","label":"Run","accelerator":"Ctrl+Return"})", {"Run", "r", "Ctrl+Enter", "Ctrl+Return", true, false}},
      {R"({"id":"d","label":"Off","enabled":false,"checked":true})", {"Off", "d", "", "", false, true}},
      // Wrong types count as absent.
      {R"({"id":7,"label":["L"],"accelerator":5,"enabled":"no","checked":"yes"})", {"", "", "", "", true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(EntryOf(Parse(c.entry).toObject()), c.want);
  }
  // Labels are cut to 60 characters, ids to 64, counted as characters.
  const QString long_label = QString(59, u'a') + QString::fromUtf8("\xF0\x9F\x93\x9D") + "bc";
  const MenuEntry cut = EntryOf({{"id", QString(70, u'i')}, {"label", long_label}});
  EXPECT_EQ(cut.label, QString(59, u'a') + QString::fromUtf8("\xF0\x9F\x93\x9D"));
  EXPECT_EQ(cut.id, QString(64, u'i'));
}

TEST(MenuEntries, TrayMenusKeepTheirFirst24EntriesThatAreObjects) {
  EXPECT_EQ(EntriesOf(Entries(30)).size(), 24u);
  EXPECT_EQ(EntriesOf(Entries(30))[23].id, "e23");
  EXPECT_EQ(EntriesOf(Parse(R"([1,{"id":"a"},"b"])")).size(), 1u);
  EXPECT_TRUE(EntriesOf(Parse(R"({"id":"a"})")).empty());
}

TEST(MenuEntries, PageMenusAreTheFirstFourSections) {
  QJsonArray sections;
  const char* labels[] = {"File things", "   ", "  Tools  ", "", "Fifth", "Sixth"};
  for (const char* l : labels) sections.append(QJsonObject{{"label", l}, {"items", Entries(30)}});
  sections[1] = QJsonObject{{"label", "   "}, {"items", "not a list"}};
  const std::vector<PageMenu> menus = PageMenusOf(sections);
  ASSERT_EQ(menus.size(), 4u);
  EXPECT_EQ(menus[0].label, "File things");
  EXPECT_EQ(menus[1].label, "Actions");
  EXPECT_TRUE(menus[1].entries.empty());
  EXPECT_EQ(menus[2].label, "Tools");
  EXPECT_EQ(menus[3].label, "Actions");
  EXPECT_EQ(menus[0].entries.size(), 24u);
  // A label of 60 characters and blanks is cut before it is trimmed.
  const auto cut = PageMenusOf(Parse(R"([{"label":" )" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" R"( tail"}])"));
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].label, QString(59, u'a'));
  EXPECT_TRUE(PageMenusOf(Parse(R"({"label":"x"})")).empty());
  // An empty list removes the menus.
  EXPECT_TRUE(ForWindow(PageMenusOf(QJsonArray())).isEmpty());
}

}  // namespace
}  // namespace fernwick::apphost
