#include "core/history/admission/page_state.h"

#include <gtest/gtest.h>

#include "lib/base/crypto.h"

namespace fernwick::pageadmission {
namespace {

const std::string kGen(32, 'a');

PageStateRecord Rec(std::string_view bytes, std::string tag = "<script>x</script>") {
  return MakePageStateRecord(base::Sha256Hex(bytes), kGen, std::move(tag));
}

TEST(PageStateRecord, Validity) {
  EXPECT_TRUE(Rec("a").Valid());
  struct Case {
    const char* name;
    void (*spoil)(PageStateRecord&);
  };
  const Case cases[] = {
      {"version 2", [](PageStateRecord& r) { r.version = 2; }},
      {"state hash of another tag", [](PageStateRecord& r) { r.state_hash = base::Sha256Hex("other"); }},
      {"empty tag", [](PageStateRecord& r) { r.tag.clear(), r.state_hash = base::Sha256Hex(""); }},
      {"tag over 32 MiB",
       [](PageStateRecord& r) { r.tag.assign(kPageStateTagMaxBytes + 1, 'x'), r.state_hash = base::Sha256Hex(r.tag); }},
      {"upper-case generation", [](PageStateRecord& r) { r.generation = std::string(32, 'A'); }},
      {"short generation", [](PageStateRecord& r) { r.generation.pop_back(); }},
      {"upper-case file hash", [](PageStateRecord& r) { r.file_hash[0] = 'A'; }},
  };
  for (const Case& c : cases) {
    PageStateRecord r = Rec("a");
    c.spoil(r);
    EXPECT_FALSE(r.Valid()) << c.name;
  }
  PageStateRecord largest = Rec("a", std::string(kPageStateTagMaxBytes, 'x'));
  EXPECT_TRUE(largest.Valid());
}

TEST(PageStateFile, EncodesAndReads) {
  PageStateFile f;
  f.matching = Rec("old", "<a>&\"\n\xFF");
  f.candidate = Rec("new");
  const std::string bytes = EncodePageStateFile(f);
  EXPECT_EQ(bytes.rfind(R"({"version":1,"matching":{"version":1,"fileHash":")", 0), 0u) << bytes;
  EXPECT_EQ(ParsePageStateFile(bytes), f);
  EXPECT_EQ(EncodePageStateFile(PageStateFile{}), R"({"version":1})");

  // Broken files read as empty; a broken record is dropped alone.
  PageStateFile only_candidate;
  only_candidate.candidate = f.candidate;
  PageStateFile spoiled = f;
  spoiled.matching->generation = std::string(32, 'A');
  EXPECT_EQ(ParsePageStateFile(EncodePageStateFile(spoiled)), only_candidate);
  for (const std::string& bad : {std::string("{"), std::string("[]"), std::string(""),
                                 std::string(R"({"version":2,"matching":null})"),
                                 std::string(R"({"version":"1"})")}) {
    EXPECT_EQ(ParsePageStateFile(bad), PageStateFile{}) << bad;
  }
}

// The transitions of preparing and settling, as (M, C) before and after.
TEST(PageStateFile, StateTable) {
  const PageStateRecord m = Rec("disk"), c = Rec("pending"), n = Rec("next", "<b>new</b>");
  const PageStateRecord same = Rec("disk", "<b>same</b>");
  const std::string disk = base::Sha256Hex("disk"), pending = base::Sha256Hex("pending");
  using R = std::optional<PageStateRecord>;
  auto file = [](R mm, R cc) { return PageStateFile{std::move(mm), std::move(cc)}; };

  struct Prepare {
    const char* name;
    PageStateFile before;
    std::string disk_hash;
    PageStateRecord rec;
    PageStateFile after;
  };
  const Prepare prepares[] = {
      {"absent, bytes differ", {}, disk, n, file(std::nullopt, n)},
      {"absent, bytes unchanged", {}, disk, same, file(same, std::nullopt)},
      {"m belongs to disk", file(m, c), disk, n, file(m, n)},
      {"m belongs, no candidate", file(m, std::nullopt), disk, n, file(m, n)},
      {"c belongs to disk", file(Rec("older"), Rec("disk", "<c/>")), disk, n, file(Rec("disk", "<c/>"), n)},
      {"neither belongs", file(Rec("x"), Rec("y")), disk, n, file(std::nullopt, n)},
      {"disk unknown", file(m, c), "", n, file(std::nullopt, n)},
      {"any, bytes unchanged", file(m, c), disk, same, file(same, std::nullopt)},
  };
  for (const Prepare& p : prepares) {
    auto got = PreparedPageState(p.before, p.disk_hash, p.rec);
    ASSERT_TRUE(got) << p.name;
    EXPECT_EQ(*got, p.after) << p.name;
  }
  PageStateRecord invalid = n;
  invalid.state_hash = base::Sha256Hex("x");
  auto refused = PreparedPageState({}, disk, invalid);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kInvalidPageState);

  using A = SettleStep::Action;
  struct Settle {
    const char* name;
    PageStateFile before;
    std::string written;
    bool rev;
    A action;
    PageStateFile after;
  };
  const Settle settles[] = {
      {"written bytes belong to c", file(m, c), pending, false, A::kWrite, file(c, std::nullopt)},
      {"written bytes belong to m", file(m, c), disk, false, A::kWrite, file(m, std::nullopt)},
      {"m alone already settled", file(m, std::nullopt), disk, true, A::kKeep, {}},
      {"candidate alone", file(std::nullopt, c), pending, false, A::kWrite, file(c, std::nullopt)},
      {"no record, with revision", file(m, c), base::Sha256Hex("other"), true, A::kRemove, {}},
      {"no record, no revision", file(m, c), base::Sha256Hex("other"), false, A::kKeep, {}},
      {"absent, with revision", {}, disk, true, A::kRemove, {}},
  };
  for (const Settle& s : settles) {
    SettleStep step = SettledPageState(s.before, s.written, s.rev);
    EXPECT_EQ(step.action, s.action) << s.name;
    if (s.action == A::kWrite) {
      EXPECT_EQ(step.file, s.after) << s.name;
    }
  }

  // Prepare, failed write: the unchanged bytes still find their record.
  PageStateFile f = *PreparedPageState(file(m, std::nullopt), disk, n);
  EXPECT_EQ(PageStateForHash(f, disk), m);
  // Prepare, successful write, settle: the new bytes find n, the old nothing.
  SettleStep step = SettledPageState(f, n.file_hash, true);
  ASSERT_EQ(step.action, A::kWrite);
  EXPECT_EQ(PageStateForHash(step.file, n.file_hash), n);
  EXPECT_EQ(PageStateForHash(step.file, disk), std::nullopt);
}

TEST(NewPageGeneration, LowerHexOf16Bytes) {
  auto a = NewPageGeneration();
  auto b = NewPageGeneration();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(MakePageStateRecord(std::string(64, '0'), *a, "t").Valid()) << *a;
}

}  // namespace
}  // namespace fernwick::pageadmission
