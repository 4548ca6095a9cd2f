#include "core/history/admission/write_admission.h"

#include <gtest/gtest.h>

#include "core/data/values/strict_json.h"
#include "core/history/admission/page_inspection.h"
#include "core/history/admission/test_pages.h"
#include "lib/base/crypto.h"

namespace fernwick::pageadmission {
namespace {

using testing::Article;
using testing::kHybrid;
using testing::LiveTag;
using testing::Page;
using testing::YjsTag;

constexpr std::string_view kHybrid1 = R"({"blocks":{"b2":{"t":"h1","x":[1,2]}}})";

std::string HybridPage() {
  return Page(LiveTag("blockeditor", std::string(kHybrid)) + LiveTag("blockeditor.1", std::string(kHybrid1)) +
              Article(""));
}

std::string BaselineOf(const std::string& page) {
  auto b = Baseline(Inspect(page).tags);
  EXPECT_TRUE(b) << b.error().message();
  return b.value_or("");
}

// The outcome as one word: an admission name, a refusal reason or "format".
std::string Outcome(const std::expected<Admission, WriteRefusal>& r) {
  if (r) return std::string(AdmissionName(*r));
  if (auto* refusal = std::get_if<Refusal>(&r.error())) return refusal->reason;
  return "format";
}

TEST(CheckWrite, EveryRow) {
  const std::string none_with_article = Page(Article(""));
  const std::string none_plain = Page("<p>x</p>");
  const std::string yjs = Page(YjsTag() + "\n" + Article(""));
  const std::string yjs_no_article = Page(YjsTag());
  const std::string hybrid = HybridPage();
  const std::string other = Page(LiveTag("blockeditor", R"({"blocks":[]})") + Article(""));
  const std::string invalid_claim = Page(LiveTag("blockeditor", R"({"v":1,"y":{}})", "live ephemeral"));
  const std::string invalid_dup = Page(LiveTag("blockeditor", std::string(kHybrid)) +
                                       LiveTag("blockeditor", std::string(kHybrid)) + Article(""));
  const std::string good = "v1; source=file; base=" + BaselineOf(hybrid);
  const std::string other_base = "v1;source=file;base=" + std::string(64, 'a');
  const std::string bad_header = "v2;source=file;base=" + std::string(64, 'a');

  struct Case {
    const char* name;
    const std::string& stored;
    const std::string& incoming;
    std::string header;
    std::string want;
  };
  const Case cases[] = {
      // Without a header.
      {"none to yjs, one article", none_with_article, yjs, "", "ordinary"},
      {"none to yjs, no article", none_plain, yjs_no_article, "", "initial"},
      {"none to none", none_plain, none_plain, "", "ordinary"},
      {"none to hybrid", none_plain, hybrid, "", "ordinary"},
      {"none to invalid claiming yjs", none_plain, invalid_claim, "", "invalid-capture"},
      {"none to invalid not claiming", none_plain, invalid_dup, "", "ordinary"},
      {"yjs to yjs", yjs, yjs, "", "ordinary"},
      {"yjs to none (tag removed)", yjs, none_with_article, "", "ordinary"},
      {"yjs to hybrid", yjs, hybrid, "", "format"},
      {"yjs to other", yjs, other, "", "format"},
      {"yjs to invalid", yjs, invalid_claim, "", "format"},
      {"hybrid to yjs", hybrid, yjs, "", "implicit-conversion"},
      {"hybrid to none", hybrid, none_plain, "", "ordinary"},
      {"hybrid to hybrid", hybrid, hybrid, "", "ordinary"},
      {"hybrid to invalid claiming", hybrid, invalid_claim, "", "invalid-capture"},
      {"other to yjs", other, yjs, "", "invalid-source"},
      {"other to other", other, other, "", "ordinary"},
      {"invalid to yjs", invalid_dup, yjs, "", "invalid-source"},
      {"invalid to none", invalid_dup, none_plain, "", "ordinary"},
      {"claiming to claiming", invalid_claim, invalid_claim, "", "ordinary"},
      {"not claiming to claiming", invalid_dup, invalid_claim, "", "invalid-capture"},
      // With an accepted header.
      {"conversion", hybrid, yjs, good, "conversion"},
      {"conversion, other base", hybrid, yjs, other_base, "source-changed"},
      {"conversion to none", hybrid, none_plain, good, "invalid-capture"},
      {"conversion to hybrid", hybrid, hybrid, good, "invalid-capture"},
      {"conversion to invalid", hybrid, invalid_claim, good, "invalid-capture"},
      {"yjs with header to yjs", yjs, yjs, good, "invalid-source"},
      {"yjs with header to none", yjs, none_with_article, good, "format"},
      {"yjs with header to hybrid", yjs, hybrid, good, "format"},
      {"none with header", none_plain, yjs, good, "invalid-source"},
      {"other with header", other, yjs, good, "invalid-source"},
      {"duplicate hybrid tags with header", invalid_dup, yjs, good, "invalid-source"},
      // With a refused header.
      {"bad header, yjs to none", yjs, none_with_article, bad_header, "format"},
      {"bad header, yjs to yjs", yjs, yjs, bad_header, "invalid-header"},
      {"bad header, hybrid to yjs", hybrid, yjs, bad_header, "invalid-header"},
      {"bad header, none to none", none_plain, none_plain, bad_header, "invalid-header"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(CheckWrite(c.stored, c.incoming, c.header)), c.want) << c.name;
}

TEST(CheckWrite, RefusalTexts) {
  auto r = CheckWrite(HybridPage(), Page(YjsTag() + "\n" + Article("")), "");
  ASSERT_FALSE(r);
  ASSERT_TRUE(std::holds_alternative<Refusal>(r.error()));
  EXPECT_EQ(std::get<Refusal>(r.error()).Message(), "Page conversion refused: implicit-conversion");
  auto f = CheckWrite(Page(YjsTag() + "\n" + Article("")), HybridPage(), "");
  ASSERT_FALSE(f);
  ASSERT_TRUE(std::holds_alternative<FormatError>(f.error()));
  EXPECT_EQ(std::get<FormatError>(f.error()).Message(), "A converted page must retain one complete Yjs page value");
}

TEST(ConversionBase, HeaderForms) {
  const std::string hex(64, 'b');
  for (const std::string& ok : {"v1;source=file;base=" + hex, "v1;base=" + hex + ";source=file",
                                " v1 ; source = file ;\tbase =\t" + hex + " "}) {
    auto r = ConversionBase(ok);
    ASSERT_TRUE(r) << ok;
    EXPECT_EQ(*r, hex);
  }
  const std::string bad[] = {
      "",
      "v2;source=file;base=" + hex,
      "v1;source=file;source=file;base=" + hex,
      "v1;source=file;base=" + hex + ";mode=x",
      "v1;source=file;base" + hex,
      "v1;source=file=file;base=" + hex,
      "v1;source=;base=" + hex,
      "v1;source=file;base=" + std::string(64, 'B'),
      "v1;source=file;base=" + std::string(63, 'b'),
      "v1;source=file;base=" + hex + ";",
      "v1;source=page;base=" + hex,
      "v1;base=" + hex,
      "v1",
  };
  for (const std::string& h : bad) {
    auto r = ConversionBase(h);
    ASSERT_FALSE(r) << h;
    EXPECT_EQ(r.error().reason, kReasonInvalidHeader) << h;
  }
}

TEST(Baseline, HashOfCanonicalNamedValues) {
  auto value = [](std::string_view json) { return *dataapi::ParseStrict(json); };
  // One tag: [["blockeditor",<canonical>]].
  auto one = Baseline({Tag{"blockeditor", value(R"({"deleted":null,"blocks":{"z":1,"a":-0}})")}});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, base::Sha256Hex(R"([["blockeditor",{"blocks":{"a":0,"z":1},"deleted":null}]])"));

  // Key order inside values does not matter; tag order does.
  const Tag a{"blockeditor", value(R"({"blocks":{"x":1,"y":2}})")};
  const Tag a2{"blockeditor", value(R"({"blocks":{"y":2,"x":1}})")};
  const Tag b{"blockeditor.1", value(R"({"blocks":{}})")};
  EXPECT_EQ(*Baseline({a, b}), *Baseline({a2, b}));
  EXPECT_NE(*Baseline({a, b}), *Baseline({b, a}));

  auto empty = Baseline({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "expected named hybrid page tags");
  for (const std::vector<Tag>& bad : std::vector<std::vector<Tag>>{
           {a, a}, {Tag{"page", a.value}}, {Tag{"blockeditor", value("[]")}}, {a, Tag{"blockeditor.2", value("1")}}}) {
    auto r = Baseline(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "expected unique hybrid page tags");
  }
}

TEST(NothingToWrite, OnlyWhenStrippingGivesTheStoredBytes) {
  const std::string stored = Page(Article("  "));
  const std::string incoming = Page("  " + YjsTag() + "\n" + Article("  "));
  EXPECT_TRUE(NothingToWrite(stored, incoming));
  EXPECT_FALSE(NothingToWrite(stored, Page("  " + YjsTag() + "\n" + Article("  ", "\n", "8"))));
  EXPECT_FALSE(NothingToWrite(stored, stored));
  // The stored page must have its one article.
  EXPECT_FALSE(NothingToWrite(Page(YjsTag()), Page(YjsTag())));
}

}  // namespace
}  // namespace fernwick::pageadmission
