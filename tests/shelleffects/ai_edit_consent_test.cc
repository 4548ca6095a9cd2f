// AI editing of a team folder's page under the desktop app: the page hears
// that it is not allowed and the person is asked once, in the pending
// questions; "allow-document" records the document in its team scope and
// the next edit runs; removing the program's access ends a running edit.
// The agent is tests/fake_agents' claude on the login shell's PATH.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/system/platform/folder_identity.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/tiers/store.h"
#include "lib/http/raw_conn_for_test.h"
#include "lib/json/writer.h"
#include "tests/host/login_agents.h"
#include "tests/shelleffects/effects_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kTeamPage[] = "<!DOCTYPE html><html><body><p>Hi</p></body></html>";
constexpr char kNotGranted[] = "Allow this version of the page in Fernwick to run AI editing.";

class AIEditConsent : public ShellEffects {
 protected:
  void SetUp() override {
    ShellEffects::SetUp();
    f_.KeepTrustedFoldersUnserved();
  }
  // A team folder "team" holding plan.html, claude's stand-in installed
  // with script, and the core started.
  void StartTeam(const std::string& script) {
    bin_ = PutAgentsOnLoginPath(f_, {"claude"}, "{\"claude\": {" + script + "}}");
    team_ = Folder("team");
    doc_ = Put("team/plan.html", kTeamPage);
    fs::create_directories(f_.config_dir);
    std::ofstream(f_.config_dir + "/team-folders.json") << fmt::format(
        R"({{"folders":[{{"folderID":"7777777777777777","path":"{}","identity":"{}","kind":"team","key":"k1"}}]}})",
        team_, platform::DirIdentity(team_));
    Start(R"("teamRecord":true)");
    const std::string url = Open(doc_);
    host_ = url.substr(7, url.find('/', 7) - 7);
    RawAnswer page = Page(host_, url.substr(7 + host_.size()));
    ASSERT_EQ(page.status, 200) << url << page.body;
    token_ = TokenOf(page.body);
    ASSERT_FALSE(token_.empty()) << page.body;
  }
  // Asks for an edit; the frames up to its end (meanwhile runs once the
  // request was sent).
  std::string Edit(const std::string& id, const std::function<void()>& meanwhile = {}) {
    http::RawConnForTest stream(app_->port, "GET /_/wire/subscribe?file=" + doc_ + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    EXPECT_TRUE(stream.ReadUntil({"\r\n\r\n"})) << stream.data();
    const std::string body = R"({"type":"wire/request","id":")" + id + R"(","helper":"ai-edit","file":")" + doc_ +
                             R"(","payload":{"elementHTML":"<p>Hi</p>","tag":"p","comment":"bold"}})";
    RawAnswer sent = ParseAnswer(RawExchange(
        app_->port, "POST /_/wire/send HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Type: application/json\r\nSave-Token: " +
                        token_ + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                        body));
    EXPECT_EQ(sent.status, 200) << sent.body;
    if (meanwhile) meanwhile();
    EXPECT_TRUE(stream.ReadUntil({R"("type":"wire/done")", R"("type":"wire/error")"})) << stream.data();
    return stream.data();
  }
  // Whether a pending question is AI editing's about the document.
  bool AboutDoc(const json::Value& r) const {
    return r["document"].StringOr("") == doc_ && r["program"].StringOr("") == "ai-edit";
  }
  // The pending AI editing questions about the document.
  std::vector<json::Value> Asked() {
    std::vector<json::Value> out;
    json::Value snap = Snapshot();
    if (!snap["requests"].IsArray()) return out;
    for (const json::Value& r : snap["requests"].array()) {
      if (AboutDoc(r)) out.push_back(r);
    }
    return out;
  }
  json::Value WaitAsked() {
    return WaitRequest([this](const json::Value& r) { return AboutDoc(r); });
  }

  std::string bin_, team_, doc_, host_, token_;
};

TEST_F(AIEditConsent, OneQuestionThenTheAllowedDocumentEdits) {
  StartTeam(R"("reply": "<p><b>Hi</b></p>")");
  for (const char* id : {"e1", "e2", "e3"}) {
    std::string frames = Edit(id);
    EXPECT_NE(frames.find(R"("code":"helper_not_granted")"), std::string::npos) << frames;
    EXPECT_NE(frames.find(kNotGranted), std::string::npos) << frames;
  }
  json::Value q = WaitAsked();
  ASSERT_TRUE(q.IsObject()) << app_->Stderr();
  EXPECT_EQ(Asked().size(), 1u) << "asked once, however often the page asks";
  EXPECT_EQ(q["kind"].StringOr(""), "teamDocument");
  EXPECT_EQ(q["program"].StringOr(""), "ai-edit");
  std::vector<std::string> answers;
  for (const json::Value& a : q["answers"].array()) answers.emplace_back(a.StringOr(""));
  EXPECT_EQ(answers, (std::vector<std::string>{"deny", "allow-document"}));

  ASSERT_EQ(AnswerRequest(q, "allow-document").status, 200);
  ASSERT_TRUE(LogHas("AI editing allowed: document=" + doc_));
  json::Value entries = Settings()["aiEditDocuments"];
  ASSERT_EQ(entries.size(), 1u) << json::WriteScript(Settings());
  EXPECT_EQ(entries[0]["document"].StringOr(""), doc_);
  EXPECT_EQ(entries[0]["scope"]["kind"].StringOr(""), "team");
  EXPECT_EQ(entries[0]["scope"]["key"].StringOr(""), "team:k1");

  std::string frames = Edit("e4");
  EXPECT_NE(frames.find(R"("type":"wire/done")"), std::string::npos) << frames;
  EXPECT_NE(frames.find(R"(<p><b>Hi</b></p>)"), std::string::npos) << frames;
}

TEST_F(AIEditConsent, ADenialKeepsThePageQuiet) {
  StartTeam(R"("reply": "<p><b>Hi</b></p>")");
  Edit("e1");
  json::Value q = WaitAsked();
  ASSERT_TRUE(q.IsObject()) << app_->Stderr();
  ASSERT_EQ(AnswerRequest(q, "deny").status, 200);
  ASSERT_TRUE(LogHas("AI editing was not allowed for " + doc_ + "; its page can ask again in a minute"));
  std::string frames = Edit("e2");
  EXPECT_NE(frames.find(kNotGranted), std::string::npos) << frames;
  usleep(300000);
  EXPECT_TRUE(Asked().empty()) << "no question within the quiet minute";
  EXPECT_FALSE(Settings().Find("aiEditDocuments"));
}

TEST_F(AIEditConsent, RemovingAccessEndsTheRunningEdit) {
  StartTeam(R"("spawn_sleep": 600, "hang": true)");
  Edit("e1");
  json::Value q = WaitAsked();
  ASSERT_TRUE(q.IsObject()) << app_->Stderr();
  ASSERT_EQ(AnswerRequest(q, "allow-document").status, 200);
  ASSERT_TRUE(LogHas("AI editing allowed: document=" + doc_));
  std::string frames = Edit("e2", [&] {
    for (int i = 0; i < 600 && !fs::exists(bin_ + "/calls.jsonl"); ++i) usleep(50000);
    RawAnswer removed = Act("program.removeAccess", fmt::format(R"({{"programID":"ai-edit","documentID":"{}"}})", doc_));
    EXPECT_EQ(removed.status, 200) << removed.body;
  });
  EXPECT_NE(frames.find(R"("code":"helper_cancelled")"), std::string::npos) << frames;
  EXPECT_TRUE(LogHas("AI editing access removed: document=" + doc_));
  EXPECT_FALSE(Settings().Find("aiEditDocuments"));
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

constexpr char kButtonPage[] = "<!DOCTYPE html><html><body><button onclick=\"a()\">Go</button></body></html>";

// A page trusted through its code only: its code was trusted, and the page
// was seen before, so it has no record of its own path.
class KeptCodeAfterEdit : public AIEditConsent {
 protected:
  void StartTrustedByCode() {
    bin_ = PutAgentsOnLoginPath(f_, {"claude"}, R"({"claude": {"reply": "<button onclick=\"b()\">Go</button>"}})");
    doc_ = Put("notes/plan.html", kButtonPage);
    auto store = tier::Store::Open(f_.config_dir + "/trust");
    ASSERT_TRUE(store) << store.error().message();
    ASSERT_TRUE(store->NoteSeen(doc_, false));
    ASSERT_TRUE(store->TrustCode(tier::BoundCode(*codeset::Of(kButtonPage)), "test"));
    Start();
    const std::string url = Open(doc_);
    host_ = url.substr(7, url.find('/', 7) - 7);
    RawAnswer page = Page(host_, url.substr(7 + host_.size()));
    ASSERT_EQ(page.status, 200) << url << page.body;
    token_ = TokenOf(page.body);
    ASSERT_FALSE(token_.empty()) << page.body;
  }
  RawAnswer Save(const std::string& body) {
    return ParseAnswer(RawExchange(app_->port, "POST /_/save/" + token_ + " HTTP/1.1\r\nHost: " + host_ +
                                                   "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\n"
                                                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  std::string Edited() {
    std::string page = kButtonPage;
    page.replace(page.find("a()"), 3, "b()");
    return page;
  }
  std::string EditButton(const std::string& id) {
    http::RawConnForTest stream(app_->port, "GET /_/wire/subscribe?file=" + doc_ + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    EXPECT_TRUE(stream.ReadUntil({"\r\n\r\n"})) << stream.data();
    const std::string body = R"({"type":"wire/request","id":")" + id + R"(","helper":"ai-edit","file":")" + doc_ +
                             R"(","payload":{"elementHTML":"<button onclick=\"a()\">Go</button>","tag":"button","comment":"b"}})";
    RawAnswer sent = ParseAnswer(RawExchange(
        app_->port, "POST /_/wire/send HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Type: application/json\r\nSave-Token: " +
                        token_ + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                        body));
    EXPECT_EQ(sent.status, 200) << sent.body;
    EXPECT_TRUE(stream.ReadUntil({R"("type":"wire/done")", R"("type":"wire/error")"})) << stream.data();
    return stream.data();
  }
};

TEST_F(KeptCodeAfterEdit, TheEditedSaveStaysTrusted) {
  StartTrustedByCode();
  std::string first = EditButton("e1");
  ASSERT_NE(first.find(R"("type":"wire/done")"), std::string::npos) << first;
  ASSERT_NE(first.find(R"(onclick=\"b()\")"), std::string::npos) << first;
  RawAnswer saved = Save(Edited());
  ASSERT_EQ(saved.status, 200) << saved.body;
  std::string next = EditButton("e2");
  EXPECT_NE(next.find(R"("type":"wire/done")"), std::string::npos) << next;
}

TEST_F(KeptCodeAfterEdit, TheSameSaveWithoutTheEditIsNotTrusted) {
  StartTrustedByCode();
  RawAnswer saved = Save(Edited());
  ASSERT_EQ(saved.status, 200) << saved.body;
  std::string next = EditButton("e1");
  EXPECT_NE(next.find(R"("code":"helper_not_granted")"), std::string::npos) << next;
}

}  // namespace
}  // namespace fernwick::testing
