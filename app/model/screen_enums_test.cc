#include "app/model/screen_enums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/preview_sheet.h"
#include "app/model/round_trip_testing.h"
#include "app/model/settings_route.h"

namespace fernwick::app::model {
namespace {

using coding::Failure;
using checks::ExpectReadFails;
using checks::ExpectRoundTrip;
using checks::MustRead;

template <class E>
std::vector<std::string> RawsOf() {
  std::vector<std::string> out;
  for (E e : AllCases<E>()) out.emplace_back(RawValue(e));
  return out;
}

TEST(ScreenEnums, RawValuesInDeclaredOrder) {
  EXPECT_EQ(RawsOf<SettingsPane>(),
            (std::vector<std::string>{"general", "folders", "apps", "sync", "ai", "updates", "advanced"}));
  EXPECT_EQ(RawsOf<Appearance>(), (std::vector<std::string>{"system", "light", "dark"}));
  EXPECT_EQ(RawsOf<Persona>(), (std::vector<std::string>{"newPerson", "fiveDocuments", "trustedFolder",
                                                         "servedFolder", "syncedWithTeams", "localUser"}));
  EXPECT_EQ(RawsOf<PreviewOverlay>(), (std::vector<std::string>{"keyRefused", "offline", "updateReady",
                                                                "hostStopped", "teamViewer", "teamFolderMissing"}));
  EXPECT_EQ(RawsOf<SampleNotification>(),
            (std::vector<std::string>{"conflict", "keyStopped", "addedToTeam", "wentBack", "cantOpen"}));
  EXPECT_EQ(AllCases<SettingsPane>().front(), SettingsPane::general);
  EXPECT_EQ(AllCases<SettingsPane>()[4], SettingsPane::aiEditing);
}

TEST(ScreenEnums, FromRawIsExact) {
  struct Case {
    std::string_view text;
    std::optional<SettingsPane> pane;
  };
  const Case cases[] = {
      {"ai", SettingsPane::aiEditing}, {"general", SettingsPane::general}, {"advanced", SettingsPane::advanced},
      {"General", std::nullopt},       {"aiEditing", std::nullopt},        {" ai", std::nullopt},
      {"ai ", std::nullopt},           {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FromRaw<SettingsPane>(c.text), c.pane);
  }
  for (SettingsPane p : AllCases<SettingsPane>()) EXPECT_EQ(FromRaw<SettingsPane>(RawValue(p)), p);
  EXPECT_EQ(FromRaw<Appearance>("Dark"), std::nullopt);
  EXPECT_EQ(FromRaw<Appearance>("dark"), Appearance::dark);
  EXPECT_EQ(FromRaw<Persona>("localuser"), std::nullopt);
  EXPECT_EQ(FromRaw<PreviewOverlay>("offline"), PreviewOverlay::offline);
  EXPECT_EQ(FromRaw<SampleNotification>("cantOpen"), SampleNotification::cantOpen);
}

TEST(ScreenEnums, Personas) {
  EXPECT_EQ(AllCases<Persona>().front(), Persona::newPerson);
  EXPECT_EQ(sampleOnlyPersonas(), (std::vector<Persona>{Persona::syncedWithTeams, Persona::localUser}));
  struct Case {
    Persona p;
    bool real;
    std::optional<int64_t> milestone;
  };
  const Case cases[] = {
      {Persona::newPerson, true, std::nullopt},    {Persona::fiveDocuments, true, std::nullopt},
      {Persona::trustedFolder, true, std::nullopt}, {Persona::servedFolder, true, std::nullopt},
      {Persona::syncedWithTeams, false, 4},         {Persona::localUser, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RawValue(c.p));
    EXPECT_EQ(isReal(c.p), c.real);
    EXPECT_EQ(milestone(c.p), c.milestone);
  }
}

TEST(ScreenEnums, RawEnumerationsAsJSONText) {
  EXPECT_EQ(coding::EncodeDocument(SettingsPane::aiEditing), "\"ai\"");
  EXPECT_EQ(MustRead<Appearance>("\"light\""), Appearance::light);
  EXPECT_EQ(MustRead<Persona>("\"servedFolder\""), Persona::servedFolder);
  ExpectReadFails<SettingsPane>("\"aiEditing\"", Failure::kDataCorrupted, "");
  ExpectReadFails<SettingsPane>("3", Failure::kTypeMismatch, "");
}

TEST(SettingsRoute, JSONForm) {
  struct Case {
    SettingsRoute route;
    std::string_view text;
  };
  const Case cases[] = {
      {SettingsRoute::pane(SettingsPane::general), R"({"pane":{"_0":"general"}})"},
      {SettingsRoute::pane(SettingsPane::aiEditing), R"({"pane":{"_0":"ai"}})"},
      {SettingsRoute::folder("f1"), R"({"folder":{"_0":"f1"}})"},
      {SettingsRoute::folderHistory("f2"), R"({"folderHistory":{"_0":"f2"}})"},
      {SettingsRoute::app("app-9"), R"({"app":{"_0":"app-9"}})"},
      {SettingsRoute::folder(""), R"({"folder":{"_0":""}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(coding::EncodeDocument(c.route), c.text);
    EXPECT_EQ(MustRead<SettingsRoute>(c.text), c.route);
    ExpectRoundTrip(c.route);
  }
  EXPECT_EQ(MustRead<SettingsRoute>(R"({"app":{"_0":"a","_1":"x"},"other":{}})"), SettingsRoute::app("a"));
}

TEST(SettingsRoute, PaneOfEachCase) {
  const std::pair<SettingsRoute, SettingsPane> cases[] = {
      {SettingsRoute::pane(SettingsPane::advanced), SettingsPane::advanced},
      {SettingsRoute::pane(SettingsPane::general), SettingsPane::general},
      {SettingsRoute::folder("f1"), SettingsPane::folders},
      {SettingsRoute::folderHistory("f1"), SettingsPane::folders},
      {SettingsRoute::app("a1"), SettingsPane::apps},
  };
  for (const auto& [route, pane] : cases) EXPECT_EQ(route.pane(), pane) << coding::EncodeDocument(route);
}

TEST(SettingsRoute, ReadFailures) {
  const std::string_view kCount = "Invalid number of keys found, expected one.";
  struct Case {
    std::string_view text;
    Failure kind;
    std::string_view path;
    std::string_view description;
  };
  const Case cases[] = {
      {R"({})", Failure::kTypeMismatch, "", kCount},
      {R"({"pane":{"_0":"general"},"app":{"_0":"a"}})", Failure::kTypeMismatch, "", kCount},
      {R"({"settings":{"_0":"general"}})", Failure::kTypeMismatch, "", kCount},
      {R"({"pane":{"_0":"aiEditing"}})", Failure::kDataCorrupted, "pane._0", ""},
      {R"({"pane":{"_0":"General"}})", Failure::kDataCorrupted, "pane._0", ""},
      {R"({"pane":{}})", Failure::kKeyNotFound, "pane._0", ""},
      {R"({"app":{"_0":null}})", Failure::kValueNotFound, "app._0", ""},
      {R"({"app":{"_0":7}})", Failure::kTypeMismatch, "app._0", ""},
      {R"({"app":"a"})", Failure::kTypeMismatch, "app", ""},
      {R"({"folder":null})", Failure::kValueNotFound, "folder", ""},
      {R"(["pane"])", Failure::kTypeMismatch, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectReadFails<SettingsRoute>(c.text, c.kind, c.path, c.description);
  }
}

TEST(SettingsRoute, EqualityIsCaseAndPayload) {
  EXPECT_NE(SettingsRoute::pane(SettingsPane::general), SettingsRoute::folder("general"));
  EXPECT_NE(SettingsRoute::folder("a"), SettingsRoute::folderHistory("a"));
  EXPECT_NE(SettingsRoute::app("a"), SettingsRoute::app("b"));
  EXPECT_EQ(SettingsRoute::app("a"), SettingsRoute::app("a"));
}

TEST(PreviewSheet, Identity) {
  struct Case {
    PreviewSheet sheet;
    std::string_view id;
  };
  const Case cases[] = {
      {PreviewSheet::trustFolder("Docs", "~/Docs"), "trust.~/Docs"},
      {PreviewSheet::trustFolder("Docs", ""), "trust."},
      {PreviewSheet::accountFolder("ann"), "account.ann"},
      {PreviewSheet::teamSetup("t1"), "team.t1"},
      {PreviewSheet::relinkFolder("f1", "/new"), "relink-folder.f1"},
      {PreviewSheet::merge("c1"), "merge.c1"},
      {PreviewSheet::addFolder("~/Site", "Corvanta"), "add-folder.~/Site"},
      {PreviewSheet::connect(), "connect"},
      {PreviewSheet::customCommand(), "custom-command"},
      {PreviewSheet::changePort(), "change-port"},
      {PreviewSheet::moveFromLocal(), "move"},
      {PreviewSheet::movedFromLocal(), "moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.sheet.id(), c.id);
  }
}

TEST(PreviewSheet, SameIdentityCanDiffer) {
  PreviewSheet a = PreviewSheet::relinkFolder("f1", "/one");
  PreviewSheet b = PreviewSheet::relinkFolder("f1", "/two");
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a, b);
  PreviewSheet c = PreviewSheet::trustFolder("One", "~/x");
  PreviewSheet d = PreviewSheet::trustFolder("Two", "~/x");
  EXPECT_EQ(c.id(), d.id());
  EXPECT_NE(c, d);
  EXPECT_NE(PreviewSheet::addFolder("~/x", "A"), PreviewSheet::addFolder("~/x", "B"));
  EXPECT_EQ(PreviewSheet::merge("c"), PreviewSheet::merge("c"));
  EXPECT_NE(PreviewSheet::moveFromLocal(), PreviewSheet::movedFromLocal());
}

}  // namespace
}  // namespace fernwick::app::model
