#include "core/history/versions/meta.h"

#include <gtest/gtest.h>

#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::versions {
namespace {

// The record written as one JSON value with the record files' indentation:
// what meta.json holds, however its descriptions' text is put together. (Its
// fields come from the record without descriptions, read back.)
std::string WholeRecord(const Meta& m) {
  Meta fields = m;
  fields.changes.clear();
  json::Value v = json::Read(FormatMeta(fields)).value();
  if (!m.changes.empty()) {
    json::Value changes = json::Value::MakeObject();
    for (const auto& [name, c] : m.changes) changes.Set(name, ChangeToJSON(c));
    v.Set("changes", std::move(changes));
  }
  return json::Write(v, json::GoIndentOptions()).value();
}

TEST(MetaText, IsTheRecordWrittenWholeAndGrowsByItsLastMember) {
  Meta base;
  base.name = "page <1>.html";
  base.abs_path = "/home/u/page <1>.html";
  base.key = "k\"ey";
  base.updated_at = "2025-03-04T09:11:12Z";
  Change first;
  first.first = true;
  Change text;
  text.text = true;
  text.where = "Tasks \"today\" & <b>\xe2\x80\xa8\n";
  Change counts;
  counts.rows = -2;
  counts.items = 3;
  counts.checked = 1;
  counts.fields = 12;
  struct Case {
    const char* name;
    bool provisional;
    std::vector<std::string> pinned;
    std::map<std::string, Change> changes;
  };
  const std::vector<Case> cases = {
      {"no descriptions", false, {}, {}},
      {"provisional, pinned", true, {"b.html", "a.html"}, {}},
      {"one", false, {}, {{"2025-03-04-10-11-12-345+0100.html", first}}},
      {"an empty description", false, {"a.html"}, {{"a.html", Change{}}, {"b.html", first}}},
      {"escapes and counts", false, {}, {{"a.html", first}, {"b\"<>.html", text}, {"c.html", counts}}},
  };
  for (const Case& c : cases) {
    Meta m = base;
    m.provisional = c.provisional;
    m.pinned = c.pinned;
    m.changes = c.changes;
    const std::string want = WholeRecord(m);
    EXPECT_EQ(FormatMeta(m), want) << c.name;
    auto parsed = ParseMeta(want);
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(FormatMeta(*parsed), want) << c.name;
    if (m.changes.empty()) continue;
    // All members but the last as text, and the last one on its own.
    std::map<std::string, Change> head = m.changes;
    const auto last = *head.rbegin();
    head.erase(last.first);
    EXPECT_EQ(FormatMetaWith(m, ChangesText(head), ChangeMemberText(last.first, last.second)), want) << c.name;
    EXPECT_EQ(FormatMetaWith(m, ChangesText(m.changes), ""), want) << c.name;
  }
}

}  // namespace
}  // namespace fernwick::versions
