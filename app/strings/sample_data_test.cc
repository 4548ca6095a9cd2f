#include "app/strings/sample_data.h"

#include <gtest/gtest.h>

namespace fernwick::app::strings {
namespace {

TEST(SampleData, ProfileDocumentsAndFolders) {
  std::vector<std::string> names;
  for (const model::RecentDocument& d : SampleData::fiveDocuments()) names.push_back(d.name + " " + d.place);
  EXPECT_EQ(names, (std::vector<std::string>{"budget.fernwick ~/Downloads", "recipe-box.fernwick ~/Documents",
                                             "trip-plan.fernwick ~/Documents", "reading-list.fernwick ~/Desktop",
                                             "invoice.fernwick ~/Documents/Work"}));
  for (const model::RecentDocument& d : SampleData::fiveDocuments()) {
    EXPECT_EQ(d.fileMissing, d.id == "recipe-box") << d.id;
    EXPECT_EQ(d.versionsKept, d.id == "recipe-box" ? 9 : 0) << d.id;
  }
  EXPECT_EQ(SampleData::documents(model::Persona::fiveDocuments), SampleData::fiveDocuments());
  EXPECT_TRUE(SampleData::folders(model::Persona::fiveDocuments).empty());

  auto ids = [](const std::vector<model::Folder>& folders) {
    std::vector<std::string> out;
    for (const model::Folder& f : folders) out.push_back(f.id + (f.parentID ? "<" + *f.parentID : ""));
    return out;
  };
  EXPECT_EQ(ids(SampleData::folders(model::Persona::trustedFolder)),
            (std::vector<std::string>{"notes", "journal<notes", "clips<notes"}));
  const auto served = SampleData::folders(model::Persona::servedFolder);
  EXPECT_EQ(ids(served), (std::vector<std::string>{"notes", "prototypes"}));
  EXPECT_TRUE(served[1].served);
  EXPECT_EQ(served[1].address, "prototypes.fernwick.localhost:1212");
  EXPECT_EQ(SampleData::documents(model::Persona::servedFolder)[0].place, "~/GitHub/prototypes");
  EXPECT_TRUE(SampleData::documents(model::Persona::syncedWithTeams).empty());
}

}  // namespace
}  // namespace fernwick::app::strings
