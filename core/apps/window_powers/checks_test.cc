#include "core/apps/window_powers/checks.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

namespace fernwick::windowpowers {
namespace {

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Item(int n, std::string_view accelerator = "") {
  return fmt::format(R"({{"id":"i{}","label":"Item {}","accelerator":"{}"}})", n, n, accelerator);
}

// A setMenu argument text of sections, each with its count of items.
std::string Menu(std::initializer_list<int> sections, std::string_view accelerator = "") {
  std::string out = R"({"sections":[)";
  int n = 0;
  for (int count : sections) {
    if (out.back() == '}') out += ",";
    out += R"({"label":"S","items":[)";
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + Item(n++, i == 0 ? accelerator : "");
    out += "]}";
  }
  return out + "]}";
}

TEST(WindowArgs, LimitsOfEachMethod) {
  const std::string eight = "12345678", title200 = std::string(200, 't');
  const std::string three_wide = "\u20ac\u20ac\u20ac";  // three 3-byte characters: 9 bytes
  struct Case {
    const char* method;
    std::string args;
    bool ok;
  } cases[] = {
      {"setBadge", R"({"text":")" + eight + R"("})", true},
      {"setBadge", R"({"text":"123456789"})", false},
      {"setBadge", R"({"text":")" + three_wide + R"("})", false},
      {"setBadge", R"({"text":null})", true},
      {"setBadge", R"({"TEXT":"123456789"})", false},  // keys are read without regard to case
      {"setTitle", R"({"title":"   )" + title200 + R"(  "})", true},
      {"setTitle", R"({"title":")" + title200 + R"(x"})", false},
      {"setBounds", R"({"width":99})", false},
      {"setBounds", R"({"width":20001})", false},
      {"setBounds", R"({"height":100,"width":20000})", true},
      {"setBounds", R"({"x":-5000,"y":3.5})", true},
      {"setBounds", R"({"x":1e400})", false},
      {"setBounds", R"({"width":"300"})", false},
      {"focus", "", true},
      {"focus", "null", true},
      {"getBounds", "  ", true},
      {"focus", "[]", false},
      {"focus", "{", false},
      {"focus", R"({"title":5})", false},  // a known member of the wrong type
      {"focus", R"({"other":[1,2]})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.method, c.args.substr(0, 60)));
    EXPECT_EQ(WindowArgsOK(c.method, c.args), c.ok);
  }
}

TEST(SetMenu, LimitsOfSectionsItemsAndShortcuts) {
  struct Case {
    const char* name;
    std::string args;
    bool ok;
  } cases[] = {
      {"four sections of six", Menu({6, 6, 6, 6}), true},
      {"empty arguments", "", true},
      {"null sections", R"({"sections":null})", true},
      {"25 items", Menu({7, 6, 6, 6}), false},
      {"a fifth section", Menu({1, 1, 1, 1, 1}), false},
      {"Ctrl+Q, kept by every menu", Menu({2}, "CmdOrCtrl+Q"), false},
      {"Ctrl+Shift+Q", Menu({2}, "Ctrl+Shift+Q"), true},
      {"a key without a modifier", Menu({2}, "K"), false},
      {"a shortcut that does not parse", Menu({2}, "Ctrl+Tab"), false},
      {"a section label of 60 characters", R"({"sections":[{"label":")" + std::string(60, 'a') + R"("}]})", true},
      {"a section label of 61 characters", R"({"sections":[{"label":")" + std::string(61, 'a') + R"("}]})", false},
      {"sections of the wrong type", R"({"sections":{}})", false},
      {"not JSON", "sections", false},
      {"an item without id", R"({"sections":[{"items":[{"label":"A"}]}]})", false},
      {"a null item", R"({"sections":[{"items":[null]}]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetMenuOK(c.args), c.ok);
  }
}

TEST(MenuItems, IdsAndLabels) {
  struct Case {
    const char* name;
    MenuItemArgs item;
    bool ok;
  } cases[] = {
      {"plain", {"a", "Open", ""}, true},
      {"id of 64 bytes", {std::string(64, 'i'), "Open", ""}, true},
      {"id of 65 bytes", {std::string(65, 'i'), "Open", ""}, false},
      {"empty id", {"", "Open", ""}, false},
      {"blank label", {"a", " \t ", ""}, false},
      {"60 characters of 2 bytes", {"a", Repeat("\u00e9", 60), ""}, true},
      {"61 characters", {"a", std::string(61, 'l'), ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MenuItemsOK({c.item}), c.ok);
  }
}

TEST(ParseSmall, PowersScopesAndRefusals) {
  struct Case {
    const char* power;
    const char* method;
    std::string args;
    std::string want_power;  // "" with want_code set: refused
    std::string want_code = "";
    std::string want_message = "";
    std::string want_scope = "";
    std::string want_label = want_scope;  // as a person reads it
  } cases[] = {
      {"menu-bar", "set", R"({"title":"Timer","keepRunning":true})", "menu-bar"},
      {"menu-bar", "set", R"({"title":")" + std::string(31, 't') + R"("})", "", "invalid", MenuMessage()},
      {"menu-bar", "set", R"({"tooltip":")" + std::string(121, 't') + R"("})", "", "invalid", MenuMessage()},
      {"menu-bar", "set", R"({"menu":[)" + Item(1, "Ctrl+W") + "]}", "", "invalid", MenuMessage()},
      {"menu-bar", "remove", "", ""},
      {"always-on-top", "set", R"({"on":true})", "always-on-top"},
      {"always-on-top", "set", R"({"on":false})", ""},
      {"clipboard", "readText", "", "clipboard-read"},
      {"clipboard", "writeText", R"({"text":""})", "clipboard"},
      {"clipboard", "writeText", "{}", "", "invalid"},
      {"notifications", "show", R"({"title":"Done","body":"All saved","tag":"t"})", "notifications"},
      {"notifications", "show", R"({"title":"   "})", "", "invalid"},
      {"notifications", "show", R"({"body":"no title"})", "", "invalid"},
      {"notifications", "show", R"({"title":"x","body":")" + std::string(2001, 'b') + R"("})", "", "invalid"},
      {"shortcuts", "register", R"({"accelerator":"Control+Shift+K"})", "shortcuts", "", "",
       "\u2303\u21E7K", "Ctrl+Shift+K"},
      {"shortcuts", "register", R"({"accelerator":"Control+K"})", "", "invalid", ShortcutMessage()},
      {"shortcuts", "register", R"({"accelerator":"Cmd+C"})", "", "invalid", ShortcutMessage()},
      {"shortcuts", "register", R"({"accelerator":"Ctrl+Alt+F2"})", "", "invalid", ShortcutMessage()},
      {"shortcuts", "unregister", R"({"id":"k1"})", ""},
      {"shortcuts", "unregister", R"({"id":""})", "", "invalid"},
      {"shortcuts", "unregister", R"({"id":")" + std::string(65, 'k') + R"("})", "", "invalid"},
      {"shortcuts", "unregisterAll", "null", ""},
      {"shortcuts", "list", "", "", "invalid"},
      {"clipboard", "readText", "[1]", "", "invalid"},
      {"clipboard", "readText", R"({"keepRunning":"yes"})", "", "invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}.{} {}", c.power, c.method, c.args.substr(0, 60)));
    auto got = ParseSmall(c.power, c.method, c.args);
    if (!c.want_code.empty()) {
      ASSERT_TRUE(std::holds_alternative<ArgsRefusal>(got));
      EXPECT_EQ(std::get<ArgsRefusal>(got).code, c.want_code);
      EXPECT_EQ(std::get<ArgsRefusal>(got).message, c.want_message);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<PowerRequest>(got));
    EXPECT_EQ(std::get<PowerRequest>(got).power, c.want_power);
    EXPECT_EQ(std::get<PowerRequest>(got).scope, c.want_scope);
    EXPECT_EQ(std::get<PowerRequest>(got).label, c.want_label);
  }
}

TEST(ParseSmall, KeepRunningOnlyWhenGiven) {
  auto given = std::get<PowerRequest>(ParseSmall("menu-bar", "set", R"({"keepRunning":false})"));
  ASSERT_TRUE(given.keep_running.has_value());
  EXPECT_FALSE(*given.keep_running);
  auto left_out = std::get<PowerRequest>(ParseSmall("menu-bar", "set", R"({"title":"T","keepRunning":null})"));
  EXPECT_FALSE(left_out.keep_running.has_value());
}

TEST(Messages, WordedForThisSystem) {
  EXPECT_EQ(MenuMessage(),
            "This menu has more than 24 items, a label longer than 60 characters, or a reserved shortcut (Ctrl+Q, "
            "Ctrl+W, Ctrl+H, Ctrl+M), so shorten the menu or remove that shortcut.");
  EXPECT_EQ(ShortcutMessage(),
            "Fernwick refused this shortcut because it does not hold two of Ctrl, Alt and Shift (Ctrl with only one "
            "key, like Ctrl+C, is not enough), or uses a shortcut this computer keeps for itself (Ctrl+Alt with F1 to "
            "F12), so choose another combination.");
}

}  // namespace
}  // namespace fernwick::windowpowers
