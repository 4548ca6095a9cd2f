// The sheet's form for screens: every case there and back, and what reading
// refuses.
#include "app/screens/model/sheet_form.h"

#include <gtest/gtest.h>

#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::app::screens {
namespace {

using S = model::PreviewSheet;

TEST(SheetForm, EveryCaseThereAndBack) {
  const S sheets[] = {S::trustFolder("Site", "/a/site"), S::accountFolder("ann"), S::teamSetup("t1"),
                      S::relinkFolder("f1", "/b"),       S::merge("f2"),          S::addFolder("/c", "Dropbox"),
                      S::connect(),                      S::customCommand(),      S::changePort(),
                      S::moveFromLocal(),                S::movedFromLocal()};
  static_assert(std::size(sheets) == std::variant_size_v<S::Case>);
  for (const S& s : sheets) {
    const json::Value v = sheetJSON(s);
    EXPECT_EQ(v.object().Find("id")->string(), s.id());
    auto back = sheetFromJSON(v);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, s) << s.id();
  }
  EXPECT_EQ(*json::Write(sheetJSON(S::merge("f2"))), R"({"case":"merge","id":"merge.f2","childID":"f2"})");
}

TEST(SheetForm, RefusesWhatIsNoSheet) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"("merge")", "screens: a sheet is an object"},
      {R"({"childID":"f2"})", "screens: a sheet names its case"},
      {R"({"case":"rename"})", "screens: no sheet rename"},
      {R"({"case":"merge"})", "screens: the sheet merge needs the text childID"},
      {R"({"case":"merge","childID":2})", "screens: the sheet merge needs the text childID"},
      {R"({"case":"connect","path":"/x"})", "screens: the sheet connect holds no path"},
  };
  for (const Case& c : cases) {
    auto v = json::Read(c.json);
    ASSERT_TRUE(v) << c.json;
    auto s = sheetFromJSON(*v);
    ASSERT_FALSE(s) << c.json;
    EXPECT_EQ(s.error().message(), c.error);
  }
}

}  // namespace
}  // namespace fernwick::app::screens
