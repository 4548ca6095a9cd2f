#include "core/shared/json_extras/versioned.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lib/json/decode.h"
#include "lib/json/encode.h"

namespace fernwick::jsonkeep {
namespace {

// A record one level down that keeps its own extra fields.
struct Grant {
  std::string id;
  bool allowed = false;
  Extra extra;
};

base::Status DecodeGrantFields(const json::Value& v, Grant* g, const json::DecodeOptions& o) {
  json::Fields f(v, "Grant", o);
  f("id", &g->id)("allowed", &g->allowed);
  return f.Finish();
}
base::Status FromJson(const json::Value& v, Grant* g, const json::DecodeOptions& o) {
  g->extra = TRY(SplitValue(v, g, DecodeGrantFields, o));
  return base::Ok();
}
json::Value ToJson(const Grant& g) {
  json::Record r;
  r("id", g.id)("allowed", g.allowed);
  return JoinValue(r.Take(), g.extra, DecodeGrantFields);
}

// A store record whose declared field order is not sorted.
struct Store {
  std::string name;
  int64_t count = 0;
  std::vector<std::string> tags;  // left out when empty
  std::vector<Grant> grants;
  double ratio = 0;
};

base::Status FromJson(const json::Value& v, Store* s, const json::DecodeOptions& o) {
  json::Fields f(v, "Store", o);
  f("name", &s->name)("count", &s->count)("tags", &s->tags)("grants", &s->grants)("ratio", &s->ratio);
  return f.Finish();
}
json::Value ToJson(const Store& s) {
  json::Record r;
  r("name", s.name)("count", s.count)("tags", s.tags, json::kOmitEmpty)("grants", s.grants)("ratio", s.ratio);
  return r.Take();
}

constexpr const char* kNewerFile = R"({
  "version": 3,
  "minReader": 2,
  "name": "notes",
  "count": 5,
  "grants": [{"id": "g1", "allowed": true, "scope": {"z": 1, "a": [true, null]}}],
  "future": {"b": 12345678901234567890123, "a": "x<y"},
  "Names": "not a known key"
})";

TEST(Versioned, OlderReaderKeepsNewerFieldsThroughARewrite) {
  Store s;
  Header h;
  base::Result<Extra> extra = Read(kNewerFile, 2, &s, &h);
  ASSERT_TRUE(extra.has_value()) << extra.error().message();
  EXPECT_EQ(h.version, 3);
  EXPECT_EQ(h.min_reader, 2);
  EXPECT_EQ(s.name, "notes");
  EXPECT_EQ(s.count, 5);
  ASSERT_EQ(s.grants.size(), 1u);
  EXPECT_TRUE(s.grants[0].allowed);
  EXPECT_EQ(extra->size(), 2u);
  EXPECT_TRUE(extra->contains("future"));
  EXPECT_TRUE(extra->contains("Names"));

  s.count = 6;
  base::Result<std::string> text = Write(s, 3, 2, *extra);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  // Top-level keys sorted, nested order kept, numbers keep their digits,
  // two-space indentation, one final line feed.
  EXPECT_EQ(*text, R"({
  "Names": "not a known key",
  "count": 6,
  "future": {
    "b": 12345678901234567890123,
    "a": "x\u003cy"
  },
  "grants": [
    {
      "allowed": true,
      "id": "g1",
      "scope": {
        "z": 1,
        "a": [
          true,
          null
        ]
      }
    }
  ],
  "minReader": 2,
  "name": "notes",
  "ratio": 0,
  "version": 3
}
)");

  // The newer reader finds its fields again.
  Store again;
  base::Result<Extra> extra2 = Read(*text, 3, &again);
  ASSERT_TRUE(extra2.has_value());
  EXPECT_EQ(*extra2, *extra);
  EXPECT_EQ(again.grants[0].extra.size(), 1u);
}

TEST(Versioned, NewerMinReaderIsRefused) {
  struct Case {
    const char* file;
    int64_t reader;
    int64_t want_min;
    const char* want;
  } cases[] = {
      {R"({"version": 3, "name": "x"})", 2, 3,
       "jsonkeep: written by a newer Fernwick: it needs a reader of version 3, and this one reads version 2"},
      {R"({"version": 3, "minReader": 0})", 2, 3,
       "jsonkeep: written by a newer Fernwick: it needs a reader of version 3, and this one reads version 2"},
      {R"({"version": 1, "minReader": 7})", 6, 7,
       "jsonkeep: written by a newer Fernwick: it needs a reader of version 7, and this one reads version 6"},
  };
  for (const Case& c : cases) {
    Store s;
    s.name = "untouched";
    Header h;
    base::Result<Extra> r = Read(c.file, c.reader, &s, &h);
    ASSERT_FALSE(r.has_value()) << c.file;
    EXPECT_EQ(r.error().message(), c.want);
    EXPECT_TRUE(r.error().Is(kNewerWriter));
    EXPECT_TRUE(r.error().message().starts_with(std::string(kNewerWriterText) + ": "));
    EXPECT_EQ(h.min_reader, c.want_min);
    EXPECT_EQ(s.name, "untouched");
  }
}

TEST(Versioned, ReadAcceptsOlderAndEmptyFiles) {
  Store s;
  Header h{9, 9};
  base::Result<Extra> r = Read("{}", 1, &s, &h);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(h.version, 0);
  EXPECT_EQ(h.min_reader, 0);

  r = Read(R"({"version": 2, "minReader": 1, "NAME": "folded", "count": 1})", 1, &s, &h);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(s.name, "folded");  // a key differing only in case is the field's
  EXPECT_TRUE(r->empty());
}

TEST(Versioned, ReadFailures) {
  const char* cases[] = {
      "",
      "[]",
      "3",
      R"({"version": "3"})",
      R"({"version": 1.5})",
      R"({"minReader": true})",
      R"({"version": 1} {})",
      R"({"version": 1, "count": "five"})",
      R"({"version": 1,)",
  };
  for (const char* file : cases) {
    Store s;
    base::Result<Extra> r = Read(file, 5, &s);
    ASSERT_FALSE(r.has_value()) << file;
    EXPECT_FALSE(r.error().Is(kNewerWriter)) << file;
  }
  // A record that does not decode still reports the header numbers.
  Store s;
  Header h;
  ASSERT_FALSE(Read(R"({"version": 4, "count": "five"})", 5, &s, &h).has_value());
  EXPECT_EQ(h.version, 4);
}

TEST(Versioned, WriteReplacesNumbersAndDropsKnownExtraKeys) {
  Store s;
  s.name = "n";
  Extra extra = {
      {"version", json::Value(99)},        // replaced by the given number
      {"minReader", json::Value(98)},      // likewise
      {"tags", json::Value("stale")},      // known field left out by omitempty: dropped
      {"COUNT", json::Value(7)},           // known under case folding: dropped
      {"counts", json::Value(8)},          // one more character: kept
  };
  base::Result<std::string> text = Write(s, 2, 1, extra);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({
  "count": 0,
  "counts": 8,
  "grants": [],
  "minReader": 1,
  "name": "n",
  "ratio": 0,
  "version": 2
}
)");
  s.ratio = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(Write(s, 1, 1, {}).has_value());
}

TEST(Join, FieldOrderAndExtras) {
  Store s;
  s.name = "a";
  s.count = 1;
  base::Result<std::string> plain = Join(s, {});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, R"({"name":"a","count":1,"grants":[],"ratio":0})");

  base::Result<std::string> merged = Join(s, {{"b_new", json::Value(true)}, {"name", json::Value("x")}});
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(*merged, R"({"b_new":true,"count":1,"grants":[],"name":"a","ratio":0})");
}

TEST(Split, ReturnsOnlyUnknownKeys) {
  Grant g;
  base::Result<Extra> extra = Split(R"({"ID": "g", "allowed": true, "id2": 1, "scope": null})", &g);
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(g.id, "g");
  EXPECT_EQ(*extra, (Extra{{"id2", json::Value(1)}, {"scope", json::Value()}}));
  EXPECT_FALSE(Split("[1]", &g).has_value());
  base::Result<Extra> none = Split(R"({"id": "h"})", &g);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace fernwick::jsonkeep
