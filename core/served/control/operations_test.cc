// The control operations: commit, restructure, page state, snapshots,
// reads, durability and op status.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "core/served/storage/page_state_store.h"
#include "core/served/control/api.h"
#include "core/served/control/control_fixture.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/json/reader.h"

namespace fernwick::servedcontrol {
namespace {

using testing::Answer;
using testing::ControlTest;

TEST_F(ControlTest, ACommitAnswersNineMembersInOrderAndItsOpRepeatsThem) {
  Write("a.html", "<p>a</p>");
  Answer a = Post("/v1/commit", R"({"root":"r1","name":"a.html","kind":"browser-save","opId":"aaaabbbbccccdddd",)"
                                R"("bytes":{"encoding":"utf8","data":"<p>b</p>"}})");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.type, "application/json");
  EXPECT_TRUE(RE2::FullMatch(a.body,
                             R"re(\{"outcome":"committed","reason":null,"refusal":null,"etag":"[^"]+","checksum":(null|"[^"]+"),)re"
                             R"re("stored":\{"encoding":"utf8","data":"[^"]*"\},"content":(null|\{.*\}),"opId":"aaaabbbbccccdddd",)re"
                             R"re("cursor":"[0-9a-f]{16}:[0-9]+"\})re"))
      << a.body;
  EXPECT_EQ(Read("a.html"), "<p>b</p>");
  auto answer = json::Read(a.body);
  ASSERT_TRUE(answer);
  const std::string cursor = (*answer)["cursor"].string();

  Answer op = Do("GET", "/v1/op/aaaabbbbccccdddd");
  EXPECT_TRUE(op.body.starts_with(R"({"state":"committed","checksum":")")) << op.body;
  EXPECT_TRUE(op.body.ends_with(R"(,"cursor":")" + cursor + R"(","answer":)" + a.body + "}")) << op.body;

  // The commit is on the event stream.
  auto backlog = host->events().BacklogFor(host->Epoch() + ":0");
  ASSERT_FALSE(backlog.frames.empty());
  EXPECT_TRUE(backlog.frames.back().starts_with(R"({"type":"commit","root":"r1","kind":"browser-save","rel":"a.html","outcome":"committed",)"))
      << backlog.frames.back();
  EXPECT_NE(backlog.frames.back().find(R"("opId":"aaaabbbbccccdddd","cursor":")" + cursor + "\""), std::string::npos);
}

// The page's bytes are taken from the body as decoding picks its members:
// keys matched without regard to case, the last of repeated keys, base64.
TEST_F(ControlTest, ACommitWritesTheBytesDecodingPicks) {
  struct Case {
    const char* what;
    std::string bytes;  // the body's "bytes" member(s)
    std::string written;
  } cases[] = {
      {"plain", R"("bytes":{"encoding":"utf8","data":"<p>1</p>"})", "<p>1</p>"},
      {"keys in other case", R"("Bytes":{"Encoding":"utf8","DATA":"<p>2</p>"})", "<p>2</p>"},
      {"the last data wins", R"("bytes":{"encoding":"utf8","data":"<p>x</p>","Data":"<p>3</p>"})", "<p>3</p>"},
      {"the last bytes win",
       R"("bytes":{"encoding":"utf8","data":"<p>x</p>"},"bytes":{"encoding":"utf8","data":"<p>4</p>"})", "<p>4</p>"},
      {"escapes", R"("bytes":{"encoding":"utf8","data":"<p>\"5\"\n\u00e9</p>"})", "<p>\"5\"\n\xc3\xa9</p>"},
      {"base64", R"("bytes":{"encoding":"base64","data":"PHA+NjwvcD4="})", "<p>6</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write("b.html", "<p>0</p>");
    Answer a = Post("/v1/commit", R"({"root":"r1","name":"b.html","kind":"browser-save",)" + c.bytes + "}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_TRUE(a.body.starts_with(R"({"outcome":"committed")")) << a.body;
    EXPECT_EQ(Read("b.html"), c.written);
  }
  // Data that is not text is still refused as decoding refuses it.
  Answer bad = Post("/v1/commit", R"({"root":"r1","name":"b.html","kind":"browser-save",)"
                                  R"("bytes":{"encoding":"utf8","data":5}})");
  EXPECT_EQ(bad.status, 400) << bad.body;
  EXPECT_EQ(bad.body, R"({"error":"invalid JSON body: json: cannot unmarshal number 5 into )"
                      R"(controlCommitBody.bytes.data of type string"})");
  EXPECT_EQ(Read("b.html"), "<p>6</p>");
}

TEST_F(ControlTest, CommitRefusals) {
  Write("a.html", "<p>a</p>");
  const std::string bytes = R"("bytes":{"encoding":"utf8","data":"<p>b</p>"})";
  struct Case {
    std::string name, body;
    int status;
    std::string answer;
  } cases[] = {
      {"checkpoint", R"({"root":"r1","name":"a.html","kind":"checkpoint","opId":"x"})", 400,
       R"({"error":"checkpoint needs rooms"})"},
      {"unknown kind", R"({"root":"r1","name":"a.html","kind":"paste"})", 400,
       R"({"error":"Unknown document write kind: paste"})"},
      {"hooks", R"({"root":"r1","name":"a.html","kind":"browser-save","hooks":{},)" + bytes + "}", 400,
       R"({"error":"hooks ended in M16"})"},
      {"outside", R"({"root":"r1","name":"../a.html","kind":"browser-save",)" + bytes + "}", 403,
       R"({"error":"Access denied"})"},
  };
  for (const Case& c : cases) {
    Answer a = Post("/v1/commit", c.body);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.answer) << c.name;
  }
  EXPECT_EQ(Read("a.html"), "<p>a</p>");

  Answer workspace = Post("/v1/commit", R"({"root":"r1","name":"a.html","kind":"workspace","opId":"1111111111111111",)" + bytes + "}");
  EXPECT_EQ(workspace.status, 400);
  EXPECT_NE(workspace.body.find("Document write kind workspace is not migrated yet"), std::string::npos) << workspace.body;
  EXPECT_EQ(Do("GET", "/v1/op/1111111111111111").body, R"({"state":"refused"})");

  Answer nullhooks = Post("/v1/commit", R"({"root":"r1","name":"a.html","kind":"browser-save","hooks":null,"opId":"2222222222222222",)"
                                        R"("expected":{"type":"absent"},)" + bytes + "}");
  EXPECT_EQ(nullhooks.status, 200);
  EXPECT_TRUE(nullhooks.body.starts_with(R"({"outcome":"refused","reason":"changed",)")) << nullhooks.body;
  EXPECT_TRUE(Do("GET", "/v1/op/2222222222222222").body.starts_with(R"({"state":"refused")"));
  EXPECT_EQ(Read("a.html"), "<p>a</p>");
}

TEST_F(ControlTest, RestructureChecksItsStepsAndMovesNothingWhenANameFails) {
  Write("one.html", "1");
  Write("two.html", "2");
  struct Case {
    std::string kind, steps, error;
  } cases[] = {
      {"folder", R"([{"from":"a","to":"b"}])", "folder steps carry only a destination"},
      {"folder", R"([{"to":"b","blockeditorState":"drop"}])", "folder steps carry no page state"},
      {"empty-trash", R"([{"from":"a","to":"b"}])", "empty-trash takes no steps"},
      {"move", R"([{"from":"a"}])", "structure steps need from and to"},
      {"move", R"([{"from":"a","to":"b","blockeditorState":"drop"}])",
       "blockeditorState drop needs kind trash or sync-trash"},
      {"trash", R"([{"from":"a","to":"b","blockeditorState":"Move"}])", "Unknown blockeditorState: Move"},
      {"duplicate", R"([{"from":"a","to":"b","blockeditorState":"move"}])",
       "blockeditorState move needs kind move or sync-move"},
  };
  for (const Case& c : cases) {
    Answer a = Post("/v1/restructure", R"({"root":"r1","kind":")" + c.kind + R"(","steps":)" + c.steps + "}");
    EXPECT_EQ(a.status, 400) << c.kind << c.steps;
    EXPECT_EQ(a.body, R"({"error":")" + c.error + "\"}") << c.kind << c.steps;
  }
  // The third step leaves the folder: nothing is claimed or moved.
  Answer a = Post("/v1/restructure",
                  R"({"root":"r1","kind":"move","opId":"3333333333333333","steps":[{"from":"one.html","to":"uno.html"},)"
                  R"({"from":"two.html","to":"dos.html"},{"from":"one.html","to":"../out.html"}]})");
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.body, R"({"error":"Access denied"})");
  EXPECT_EQ(Read("one.html"), "1");
  EXPECT_EQ(Read("two.html"), "2");
  EXPECT_EQ(Do("GET", "/v1/op/3333333333333333").body, R"({"state":"unknown"})");
}

TEST_F(ControlTest, PageStateOperations) {
  Write("a.html", "<p>a</p>");
  Answer drop = Post("/v1/blockeditor-state", R"({"root":"r1","op":"Drop","name":"a.html","opId":"4444444444444444"})");
  EXPECT_EQ(drop.status, 400);
  EXPECT_EQ(drop.body, R"({"error":"Unknown blockeditor-state operation: Drop"})");
  EXPECT_EQ(Do("GET", "/v1/op/4444444444444444").body, R"({"state":"unknown"})");

  Answer none = Post("/v1/blockeditor-state", R"({"root":"r1","op":"write","name":"a.html","opId":"5555555555555555"})");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body, R"({"error":"blockeditor-state write needs a record"})");
  EXPECT_EQ(Do("GET", "/v1/op/5555555555555555").body, R"({"state":"refused"})");

  Answer wrote = Post("/v1/blockeditor-state",
                      R"({"root":"r1","op":"write","name":"a.html","record":{"v":1,"rev":"r1","tag":"<script></script>"}})");
  EXPECT_EQ(wrote.status, 200) << wrote.body;
  EXPECT_EQ(wrote.body, "null");
  auto stored = served::ReadStored(dir.path(), "a.html");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->Rev, "r1");

  Answer hidden = Post("/v1/blockeditor-state",
                       R"({"root":"r1","op":"write","name":".corvanta/x.html","record":{"v":1,"rev":"r","tag":"t"}})");
  EXPECT_EQ(hidden.status, 403);
  EXPECT_EQ(hidden.body, R"({"error":"Access denied"})");

  Answer escape = Post("/v1/blockeditor-state", R"({"root":"r1","op":"drop","name":"../../x.html","opId":"6666666666666666"})");
  EXPECT_EQ(escape.status, 400);
  EXPECT_EQ(escape.body, R"({"error":"Page state path escapes base directory"})");
  EXPECT_EQ(Do("GET", "/v1/op/6666666666666666").body, R"({"state":"refused"})");

  EXPECT_EQ(Post("/v1/blockeditor-state", R"({"root":"r1","op":"move","name":"a.html","to":"b/c.html"})").body, "null");
  EXPECT_TRUE(*served::ReadStored(dir.path(), "b/c.html"));
  EXPECT_EQ(Post("/v1/blockeditor-state", R"({"root":"r1","op":"dropDir","name":""})").body, "null");
  EXPECT_FALSE(*served::ReadStored(dir.path(), "b/c.html"));
}

TEST_F(ControlTest, SnapshotTakeGivesTheLatestOnce) {
  host->Commits("r1")->store().SetSnapshot("a.html", "<p>live</p>", true, true, 1);
  EXPECT_EQ(Post("/v1/snapshot/take", R"({"root":"r1","name":"a.html"})").body,
            R"({"snapshot":{"html":"\u003cp\u003elive\u003c/p\u003e","userDriven":true}})");
  EXPECT_EQ(Post("/v1/snapshot/take", R"({"root":"r1","name":"a.html"})").body, R"({"snapshot":null})");
}

TEST_F(ControlTest, ReadsTellWhatIsOnDisk) {
  Answer missing = Do("GET", "/v1/read?root=r1&name=none.html");
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.body,
            R"({"exists":false,"checksum":null,"bytes":null,"fileSha256":null,"identity":null,"logical":null,"sidecar":null})");

  Write("a.html", "<p>a</p>");
  Answer page = Do("GET", "/v1/read?root=r1&name=a.html");
  auto v = json::Read(page.body);
  ASSERT_TRUE(v) << page.body;
  EXPECT_TRUE((*v)["exists"].bool_value());
  EXPECT_EQ((*v)["checksum"].string(), specwire::Etag("<p>a</p>"));
  EXPECT_EQ((*v)["bytes"]["data"].string(), "<p>a</p>");
  EXPECT_EQ((*v)["fileSha256"].string().size(), 64u);
  EXPECT_TRUE((*v)["identity"]["ino"].IsString());
  EXPECT_EQ((*v)["logical"]["data"].string(), "<p>a</p>");
  EXPECT_TRUE((*v)["sidecar"].IsNull());

  Write("bin.html", "\xff\xfe");
  auto bin = json::Read(Do("GET", "/v1/read?root=r1&name=bin.html").body);
  EXPECT_EQ((*bin)["bytes"]["encoding"].string(), "base64");
  EXPECT_TRUE((*bin)["logical"].IsNull());
  Write("notes.txt", "text");
  auto txt = json::Read(Do("GET", "/v1/read?root=r1&name=notes.txt").body);
  EXPECT_TRUE((*txt)["logical"].IsNull());
  // The bookkeeping folder can be read.
  Write(".corvanta/sync-root.json", "{}");
  EXPECT_TRUE((*json::Read(Do("GET", "/v1/read?root=r1&name=.corvanta/sync-root.json").body))["exists"].bool_value());
  EXPECT_EQ(Do("GET", "/v1/read?root=r2&name=a.html").body, R"({"error":"unknown root: r2"})");
}

TEST_F(ControlTest, DurableSyncsOnlyTheBytesTheServiceExpects) {
  Write("a.html", "<p>a</p>");
  const std::string tag = specwire::Etag("<p>a</p>");
  EXPECT_EQ(Post("/v1/durable", R"({"root":"r1","name":"a.html","checksum":")" + tag + "\"}").body,
            R"({"durable":true,"checksum":")" + tag + "\"}");
  EXPECT_EQ(Post("/v1/durable", R"({"root":"r1","name":"a.html","checksum":"0000000000000000"})").body,
            R"({"changed":true,"checksum":")" + tag + "\"}");
  EXPECT_EQ(Post("/v1/durable", R"({"root":"r1","name":"gone.html","checksum":"0000000000000000"})").body,
            R"({"changed":true,"checksum":null})");
}

}  // namespace
}  // namespace fernwick::servedcontrol
