#include "core/apps/service_grants/store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::svcgrants {
namespace {

Row Answer(std::string service, std::string origin, std::string answer, bool recursive = false) {
  Row r;
  r.service_id = std::move(service);
  r.service_name = "Notes sync";
  r.caller_origin = std::move(origin);
  r.caller_label = base::filepath::Base(r.caller_origin);
  r.answer = std::move(answer);
  r.recursive = recursive;
  r.at = "2026-01-02T03:04:05Z";
  return r;
}

class StoreTest : public ::testing::Test {
 protected:
  std::string File() const { return dir_.Sub("services/grants.json"); }
  void Write(const std::string& text) {
    ASSERT_TRUE(base::MkdirAll(dir_.Sub("services"), 0700));
    ASSERT_TRUE(base::WriteFile(File(), text, 0600));
  }
  std::string Read() const { return base::ReadFile(File()).value_or("<missing>"); }

  base::ScopedTempDir dir_{"fw-svcgrants-"};
};

TEST_F(StoreTest, PutWritesTheVersionedFilePrivately) {
  auto s = Store::Open(dir_.path());
  ASSERT_FALSE(s->Err());
  EXPECT_EQ(s->Path(), File());
  Row r = Answer("app-1", "file:/u/docs/a.html", "allow");
  r.id = "svcg-chosen-by-the-caller";
  ASSERT_TRUE(s->Put(r));
  EXPECT_EQ(Read(), R"({
  "grants": [
    {
      "id": "svcg-af5773b9aa3452fe",
      "serviceId": "app-1",
      "serviceName": "Notes sync",
      "callerOrigin": "file:/u/docs/a.html",
      "callerLabel": "a.html",
      "answer": "allow",
      "at": "2026-01-02T03:04:05Z"
    }
  ],
  "minReader": 1,
  "version": 1
}
)");
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir_.Sub("services").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(IDFor("app-1", "folder:/u/docs"), "svcg-2f0682991e66e49f");

  // Mark and recursive are written when set; a second Put of the pair takes
  // the first one's place.
  ASSERT_TRUE(s->Put(Answer("app-2", "app:inst-9", "never")));
  Row again = Answer("app-1", "file:/u/docs/a.html", "never");
  again.mark = "asked-once";
  again.recursive = true;
  ASSERT_TRUE(s->Put(again));
  auto reopened = Store::Open(dir_.path());
  auto rows = reopened->List();
  ASSERT_EQ(rows.size(), 2u);
  auto got = reopened->Get("app-1", "file:/u/docs/a.html");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->answer, "never");
  EXPECT_EQ(got->mark, "asked-once");
  EXPECT_TRUE(got->recursive);
  EXPECT_LT(Read().find("app-1"), Read().find("app-2"));
  EXPECT_NE(Read().find("\"mark\": \"asked-once\",\n      \"recursive\": true,\n      \"at\""), std::string::npos);
}

TEST_F(StoreTest, RowsThatDoNotLoadAreKeptAndWrittenBackUnchanged) {
  const std::string good = IDFor("app-1", "file:/a.html");
  const std::string edited = IDFor("app-1", "file:/b.html");
  Write(R"({"version": 1, "minReader": 1, "later": {"z": 1, "a": [1.50]},
  "grants": [
    {"id": ")" + good + R"(", "serviceId": "app-1", "callerOrigin": "file:/a.html", "answer": "allow", "note": {"b": 2, "a": 1}},
    {"id": ")" + IDFor("app-1", "file:/c.html") + R"(", "serviceId": "app-1", "callerOrigin": "file:/c.html", "answer": "Allow"},
    {"id": "svcg-0000000000000000", "serviceId": "app-1", "callerOrigin": "file:/b.html", "answer": "allow"},
    {"id": ")" + edited + R"(", "serviceId": "app-1", "callerOrigin": "file:/b.html", "answer": "allow", "recursive": "yes"},
    5,
    {"serviceId": "", "callerOrigin": "file:/d.html", "answer": "allow", "z": 1e400}
  ]})");
  auto s = Store::Open(dir_.path());
  ASSERT_FALSE(s->Err());
  auto rows = s->List();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].caller_origin, "file:/a.html");
  EXPECT_FALSE(s->Get("app-1", "file:/c.html"));  // "Allow" is no answer

  // A Put for the pair of the edited rows drops them and writes a sound row;
  // the rest is written back as it was read (white space aside).
  ASSERT_TRUE(s->Put(Answer("app-1", "file:/b.html", "never")));
  const std::string text = Read();
  EXPECT_EQ(text, R"({
  "grants": [
    {
      "answer": "allow",
      "at": "",
      "callerLabel": "",
      "callerOrigin": "file:/a.html",
      "id": ")" + good + R"(",
      "note": {
        "b": 2,
        "a": 1
      },
      "serviceId": "app-1",
      "serviceName": ""
    },
    {
      "id": ")" + IDFor("app-1", "file:/b.html") + R"(",
      "serviceId": "app-1",
      "serviceName": "Notes sync",
      "callerOrigin": "file:/b.html",
      "callerLabel": "b.html",
      "answer": "never",
      "at": "2026-01-02T03:04:05Z"
    },
    {
      "id": ")" + IDFor("app-1", "file:/c.html") + R"(",
      "serviceId": "app-1",
      "callerOrigin": "file:/c.html",
      "answer": "Allow"
    },
    5,
    {
      "serviceId": "",
      "callerOrigin": "file:/d.html",
      "answer": "allow",
      "z": 1e400
    }
  ],
  "later": {
    "z": 1,
    "a": [
      1.50
    ]
  },
  "minReader": 1,
  "version": 1
}
)");
  // Deleting a caller drops its kept rows as well, and reports the loaded ones.
  auto gone = s->DeleteForCaller("file:/c.html", false);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->empty());
  EXPECT_EQ(Read().find("file:/c.html"), std::string::npos);
  ASSERT_TRUE(s->DeleteForService(""));
  EXPECT_EQ(Read().find("file:/d.html"), std::string::npos);
  EXPECT_NE(Read().find("    5\n  ],"), std::string::npos);
}

TEST_F(StoreTest, AFileOfANewerFernwickIsNeverChanged) {
  const std::string text = R"({"version": 2, "minReader": 2, "grants": [{"id": ")" + IDFor("app-1", "file:/a.html") +
                           R"(", "serviceId": "app-1", "callerOrigin": "file:/a.html", "answer": "allow"}]})";
  Write(text);
  auto s = Store::Open(dir_.path());
  ASSERT_TRUE(s->Err());
  const std::string want = "svcgrants: " + File() + ": ";
  EXPECT_TRUE(s->Err()->message().starts_with(want)) << s->Err()->message();
  EXPECT_TRUE(s->List().empty());
  EXPECT_FALSE(s->HasActiveGrantForPath("/a.html"));
  auto put = s->Put(Answer("app-1", "file:/x.html", "allow"));
  auto del = s->Delete(IDFor("app-1", "file:/a.html"));
  auto caller = s->DeleteForCaller("file:/a.html", false);
  auto service = s->DeleteForService("app-1");
  for (const base::Error* e : {&put.error(), &del.error(), &caller.error(), &service.error()})
    EXPECT_TRUE(e->message().starts_with(want)) << e->message();
  EXPECT_EQ(Read(), text);

  // Other files that cannot be opened.
  for (const char* bad : {"[1]", "{\"grants\": {}}", "not json"}) {
    Write(bad);
    auto broken = Store::Open(dir_.path());
    ASSERT_TRUE(broken->Err()) << bad;
    EXPECT_TRUE(broken->Err()->message().starts_with(want)) << broken->Err()->message();
    EXPECT_FALSE(broken->Put(Answer("app-1", "file:/x.html", "allow")));
    EXPECT_EQ(Read(), bad);
  }
  auto none = Store::Open("");
  ASSERT_TRUE(none->Err());
  EXPECT_EQ(none->Err()->message(), "svcgrants: Fernwick has no settings folder");
  EXPECT_FALSE(none->Put(Answer("app-1", "file:/x.html", "allow")));
}

TEST_F(StoreTest, PathsFollowFolderRows) {
  auto s = Store::Open(dir_.path());
  ASSERT_TRUE(s->Put(Answer("plain", "folder:/u/docs", "allow")));
  ASSERT_TRUE(s->Put(Answer("deep", "folder:/u/docs/", "allow", true)));
  ASSERT_TRUE(s->Put(Answer("both", "folder:/u", "allow", true)));
  ASSERT_TRUE(s->Put(Answer("both", "folder:/u/docs", "never", true)));
  ASSERT_TRUE(s->Put(Answer("both", "file:/u/docs/sub/a.html", "allow")));
  struct Case {
    std::string service, path, origin;  // origin "": no row
  };
  const Case cases[] = {
      {"plain", "/u/docs/a.html", "folder:/u/docs"},
      {"plain", "/u/docs/sub/a.html", ""},
      {"plain", "/u/docs2/a.html", ""},
      {"plain", "", ""},
      {"deep", "/u/docs/a.html", "folder:/u/docs/"},
      {"deep", "/u/docs/sub/deeper/a.html", "folder:/u/docs/"},
      {"deep", "/u/docs2/a.html", ""},
      {"deep", "/u/a.html", ""},
      {"both", "/u/docs/sub/a.html", "file:/u/docs/sub/a.html"},
      {"both", "/u/docs/sub/b.html", "folder:/u/docs"},  // the longest folder, whatever its answer
      {"both", "/u/other/b.html", "folder:/u"},
      {"both", "/u/docs/b.html", "folder:/u/docs"},
  };
  for (const Case& c : cases) {
    auto got = s->MatchForPath(c.service, c.path);
    EXPECT_EQ(got ? got->caller_origin : "", c.origin) << c.service << " " << c.path;
  }
  EXPECT_TRUE(s->HasActiveGrantForPath("/u/docs/a.html"));
  EXPECT_TRUE(s->HasActiveGrantForPath("/u/zzz/a.html"));  // the recursive /u row
  EXPECT_FALSE(s->HasActiveGrantForPath("/v/a.html"));
  EXPECT_FALSE(s->HasActiveGrantForPath(""));

  // Never rows and app callers grant nothing to a path.
  auto other = Store::Open(dir_.Sub("other"));
  ASSERT_TRUE(other->Put(Answer("svc", "folder:/w", "never", true)));
  ASSERT_TRUE(other->Put(Answer("svc", "file:/w/a.html", "never")));
  ASSERT_TRUE(other->Put(Answer("svc", "app:/w/a.html", "allow")));
  EXPECT_FALSE(other->HasActiveGrantForPath("/w/a.html"));
  EXPECT_EQ(other->MatchForPath("svc", "/w/a.html")->answer, "never");

  EXPECT_TRUE(Inside("/a", "/a"));
  EXPECT_TRUE(Inside("/a/", "/a/b/../c"));
  EXPECT_FALSE(Inside("/a", "/ab/x.html"));
  EXPECT_FALSE(Inside("/a/b", "/a"));
  EXPECT_FALSE(Inside("", "/a"));
  EXPECT_FALSE(Inside("/a", "rel/x"));
}

TEST_F(StoreTest, MatchListAndDeletes) {
  auto s = Store::Open(dir_.path());
  Row b = Answer("svc", "file:/p/b.html", "allow");
  b.service_name = "beta";
  Row a1 = Answer("svc", "folder:/p", "never");
  a1.service_name = "Alpha";
  a1.caller_label = "Zed";
  Row a2 = Answer("other", "app:inst-1", "allow");
  a2.service_name = "alpha";
  a2.caller_label = "apps";
  for (const Row& r : {b, a1, a2}) ASSERT_TRUE(s->Put(r));
  std::vector<std::string> order;
  for (const Row& r : s->List()) order.push_back(r.caller_origin);
  EXPECT_EQ(order, (std::vector<std::string>{"app:inst-1", "folder:/p", "file:/p/b.html"}));
  EXPECT_EQ(s->ListForService("svc").size(), 2u);
  EXPECT_EQ(s->Match("svc", {"", "file:/nothing", "folder:/p", "file:/p/b.html"})->caller_origin, "folder:/p");
  EXPECT_FALSE(s->Match("svc", {"app:inst-1"}));

  // Allow-only removal leaves the caller's never rows.
  ASSERT_TRUE(s->Put(Answer("other", "folder:/p", "allow")));
  auto removed = s->DeleteForCaller("folder:/p", true);
  ASSERT_TRUE(removed);
  ASSERT_EQ(removed->size(), 1u);
  EXPECT_EQ((*removed)[0].service_id, "other");
  EXPECT_TRUE(s->Get("svc", "folder:/p"));

  auto del = s->Delete(IDFor("svc", "file:/p/b.html"));
  ASSERT_TRUE(del && *del);
  EXPECT_EQ((*del)->caller_origin, "file:/p/b.html");
  auto missing = s->Delete("svcg-ffffffffffffffff");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  // Removing what is not there leaves the file alone.
  const std::string before = Read();
  struct stat st1 {}, st2 {};
  ASSERT_EQ(stat(File().c_str(), &st1), 0);
  ASSERT_TRUE(s->DeleteForService("no-such-service"));
  ASSERT_TRUE(s->DeleteForCaller("file:/nobody", false));
  ASSERT_EQ(stat(File().c_str(), &st2), 0);
  EXPECT_EQ(st1.st_ino, st2.st_ino);
  EXPECT_EQ(Read(), before);
  ASSERT_TRUE(s->DeleteForService("svc"));
  EXPECT_TRUE(s->ListForService("svc").empty());
  EXPECT_EQ(Store::Open(dir_.path())->List().size(), 1u);
}

TEST_F(StoreTest, AFailedWriteChangesNothingAndLeftoversAreSwept) {
  // "services" is a file: the folder cannot be made.
  ASSERT_TRUE(base::WriteFile(dir_.Sub("services"), "in the way", 0600));
  auto s = Store::Open(dir_.path());
  EXPECT_FALSE(s->Put(Answer("svc", "file:/a.html", "allow")));
  EXPECT_FALSE(s->Get("svc", "file:/a.html"));
  ASSERT_TRUE(base::Remove(dir_.Sub("services")));

  // A write cut short left its temporary file beside the store's.
  ASSERT_TRUE(base::MkdirAll(dir_.Sub("services"), 0700));
  const std::string leftover = dir_.Sub("services/.grants.json.0123456789abcdef");
  ASSERT_TRUE(base::WriteFile(leftover, "{\"gra", 0600));
  auto again = Store::Open(dir_.path());
  EXPECT_FALSE(again->Err());
  EXPECT_FALSE(base::Exists(leftover));
}

}  // namespace
}  // namespace fernwick::svcgrants
