#include "core/shell/webapp/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/base/crypto.h"

namespace fernwick::dashapp {
namespace {

TEST(CarriedCatalogue, ManifestReadsWithTheEightTemplatesInOrder) {
  const Catalogue& c = CarriedCatalogue();
  ASSERT_TRUE(c.status()) << c.status().error().message();
  struct Want {
    const char* id;
    const char* name;
    bool listed;
  };
  const std::vector<Want> want = {{"blank", "Blank", true},
                                  {"kanban", "Kanban", true},
                                  {"journal", "Journal", true},
                                  {"freelance-rate-calculator", "Freelance Rate Calculator", true},
                                  {"blockeditor", "Block editor", true},
                                  {"screenplay", "Screenplay", false},
                                  {"devlog", "Devlog", false},
                                  {"landing", "Landing page", false}};
  ASSERT_EQ(c.entries().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const TemplateEntry& e = c.entries()[i];
    EXPECT_EQ(e.id, want[i].id);
    EXPECT_EQ(e.name, want[i].name);
    EXPECT_EQ(e.listed, want[i].listed) << e.id;
    EXPECT_FALSE(e.starts_private) << e.id;
    EXPECT_FALSE(e.description.empty()) << e.id;
    EXPECT_EQ(e.thumbnail, "thumbnails/" + e.id + ".svg");
    // Every thumbnail is carried, listed or not.
    EXPECT_TRUE(TemplateFiles().contains(e.thumbnail)) << e.thumbnail;
  }
}

TEST(CarriedCatalogue, CarriedPagesMatchTheirRecordedSizeAndDigest) {
  int pages = 0;
  for (const TemplateEntry& e : CarriedCatalogue().entries()) {
    auto it = TemplateFiles().find(e.file);
    EXPECT_EQ(it != TemplateFiles().end(), IsSingleFile(e.id)) << e.file;
    if (it == TemplateFiles().end()) continue;
    ++pages;
    EXPECT_EQ(e.bytes, static_cast<int64_t>(it->second.size())) << e.file;
    EXPECT_EQ(e.sha256, base::Sha256Hex(it->second)) << e.file;
    // Pages on the page runtime: saved as they change, state in markup.
    std::string_view page = it->second;
    EXPECT_NE(page.find("autosave>"), std::string_view::npos) << e.file;
    EXPECT_NE(page.find("<script src=\"https://wispjs.fernwick.dev/v1/wisp.js\"></script>"), std::string_view::npos) << e.file;
    EXPECT_NE(page.find("data-id="), std::string_view::npos) << e.file;
  }
  EXPECT_EQ(pages, 4);
}

TEST(CarriedCatalogue, CardsAreTheFiveListedTemplates) {
  auto cards = CarriedCatalogue().Cards();
  std::vector<std::string> ids;
  for (const Card& c : cards) {
    ids.push_back(c.id);
    EXPECT_EQ(c.single_file, c.id != "blockeditor") << c.id;
    EXPECT_FALSE(c.starts_private) << c.id;
    EXPECT_EQ(c.thumbnail, "/templates/" + c.id + ".svg");
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"blank", "kanban", "journal", "freelance-rate-calculator", "blockeditor"}));
}

TEST(CarriedCatalogue, PictureOnlyForListedIdsComparedExactly) {
  const Catalogue& c = CarriedCatalogue();
  auto kanban = c.Picture("kanban");
  ASSERT_TRUE(kanban);
  EXPECT_EQ(*kanban, TemplateFiles().at("thumbnails/kanban.svg"));
  EXPECT_TRUE(kanban->starts_with("<svg"));
  EXPECT_TRUE(TemplateFiles().contains("thumbnails/screenplay.svg"));
  for (const char* id : {"screenplay", "Kanban", "kanban ", "", "missing"}) EXPECT_FALSE(c.Picture(id)) << id;
}

// A manifest of one's own: thumbnails and cards as the manifest and the
// folder say.
TEST(Catalogue, CardsTakeTheirThumbnailPathFromTheId) {
  const FileMap files = {
      {"manifest.json",
       R"([{"id":"kanban","file":"k.html","name":"K","description":"d","thumbnail":"pics/other.svg","listed":true,"startsPrivate":true,"bytes":7,"sha256":"x"},
           {"id":"kanban","file":"k2.html","name":"K2","description":"d","thumbnail":"pics/second.svg","listed":true,"bytes":1,"sha256":""},
           {"id":"gone","file":"g.html","name":"G","description":"d","thumbnail":"pics/none.svg","listed":true,"bytes":0,"sha256":""},
           {"id":"blank","file":"b.html","name":"B","description":"d","thumbnail":"","listed":true,"bytes":0,"sha256":""}])"},
      {"pics/other.svg", "<svg>first</svg>"},
      {"pics/second.svg", "<svg>second</svg>"},
  };
  Catalogue c = Catalogue::FromFiles(files);
  ASSERT_TRUE(c.status());
  auto cards = c.Cards();
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[0].thumbnail, "/templates/kanban.svg");
  EXPECT_TRUE(cards[0].starts_private);
  EXPECT_EQ(cards[0].size_bytes, 7);
  EXPECT_TRUE(cards[0].single_file);
  EXPECT_FALSE(cards[2].single_file);
  // The first entry with the id decides.
  EXPECT_EQ(c.Picture("kanban"), std::optional<std::string_view>("<svg>first</svg>"));
  // A thumbnail that is not carried, or none named: no picture.
  EXPECT_FALSE(c.Picture("gone"));
  EXPECT_FALSE(c.Picture("blank"));
}

TEST(Catalogue, AManifestThatDoesNotReadGivesAnEmptyCatalogueAndItsError) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"{", "dashapp: template manifest: "},
      {R"({"id":"x"})", "dashapp: template manifest: not a list"},
      {R"([1])", "dashapp: template manifest: entry 0 is not an object"},
      {R"([{"id":"Bad Id","file":"f","name":"n","description":"d","thumbnail":"t","listed":true,"bytes":1,"sha256":""}])",
       "dashapp: template manifest: entry 0: bad id \"Bad Id\""},
      {R"([{"id":"a","file":"f","name":"n","description":"d","thumbnail":"t","bytes":1,"sha256":""}])",
       "dashapp: template manifest: entry 0 has no flag \"listed\""},
      {R"([{"id":"a","file":"f","name":"n","description":"d","thumbnail":"t","listed":"yes","bytes":1,"sha256":""}])",
       "dashapp: template manifest: entry 0: \"listed\" is not true or false"},
      {R"([{"id":"a","file":"f","name":"n","description":"d","thumbnail":"t","listed":true,"bytes":-1,"sha256":""}])",
       "dashapp: template manifest: entry 0: \"bytes\" is not a size"},
      {R"([{"id":"a","file":"f","description":"d","thumbnail":"t","listed":true,"bytes":1,"sha256":""}])",
       "dashapp: template manifest: entry 0 has no text \"name\""},
  };
  for (const Case& k : cases) {
    const FileMap files = {{"manifest.json", k.text}, {"t", "<svg/>"}};
    Catalogue c = Catalogue::FromFiles(files);
    ASSERT_FALSE(c.status()) << k.text;
    EXPECT_TRUE(c.status().error().message().starts_with(k.error)) << c.status().error().message();
    EXPECT_TRUE(c.Cards().empty());
    EXPECT_FALSE(c.Picture("a"));
  }
  const FileMap none;
  EXPECT_EQ(Catalogue::FromFiles(none).status().error().message(),
            "dashapp: template manifest: manifest.json is not in the template folder");
}

}  // namespace
}  // namespace fernwick::dashapp
