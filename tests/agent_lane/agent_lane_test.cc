// The agent lane of a running core: its token file, admission, the
// documents it lists, reads and saves with replayed operation ids; and the
// agent command's reports, which never give the token to a listener of
// another account.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/http/plain_client.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPage = "<!doctype html><html><head><title>t</title></head><body><p>hi</p></body></html>\n";

void Write(const std::string& path, std::string_view text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ID(std::string_view path) { return "p_" + base::Base64RawURLEncode(path); }

struct Answer {
  int status = 0;
  http::Header header;
  std::string body;
  json::Value json;
};

// A core with a trusted folder "web" (one downloaded page among others), a
// served folder "site" and an open single file.
class AgentLane : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = FreePort();
    web_ = f_.home + "/web";
    site_ = f_.home + "/site";
    single_ = f_.home + "/loose/single.html";
    Write(web_ + "/a.html", kPage);
    Write(web_ + "/sub/Caps.HTML", kPage);
    Write(web_ + "/app.fernwick", kPage);
    Write(web_ + "/notes.txt", "not a page");
    Write(web_ + "/.dot.html", kPage);
    Write(web_ + "/.hidden/in.html", kPage);
    Write(web_ + "/downloaded.html", kPage);
    const char* origin = "https://example.com/downloaded.html";
    ASSERT_EQ(::setxattr((web_ + "/downloaded.html").c_str(), "user.xdg.origin.url", origin, std::strlen(origin), 0), 0)
        << std::strerror(errno);
    fs::create_symlink(web_ + "/a.html", web_ + "/link.html");
    Write(site_ + "/index.html", kPage);
    Write(single_, kPage);
    f_.WriteConfig(fmt::format(
        R"({{"startOnLogin": false, "port": {0}, "workspaceFolders": [{{"path": "{1}"}}],
  "servedFolders": [{{"id": "b2b2b2b2b2b2b2b2", "name": "site", "path": "{2}", "serving": true}}]}})",
        port_, web_, site_));
    host_ = HostProcess::Start(f_, {"--no-tray", single_});
    ASSERT_TRUE(host_->WaitForLine("Running without tray", std::chrono::seconds(60)));
    auto token = base::ReadFile(f_.config_dir + "/agent-token");
    ASSERT_TRUE(token.has_value());
    token_ = token->substr(0, 64);
  }
  void TearDown() override {
    if (host_) {
      EXPECT_EQ(host_->Stop(SIGTERM), 0);
    }
  }

  Answer Do(std::string method, std::string target, std::string body = {},
            std::vector<std::pair<std::string, std::string>> headers = {}, bool token = true) {
    http::PlainRequest r;
    r.method = std::move(method);
    r.port = port_;
    r.target = std::move(target);
    r.body = body;
    r.timeout = std::chrono::seconds(30);
    if (token) r.header.Set("Authorization", "Bearer " + token_);
    for (auto& [k, v] : headers) r.header.Add(k, v);
    auto a = client_.Fetch(r, 64 << 20);
    EXPECT_TRUE(a.has_value()) << (a ? "" : a.error().message());
    if (!a) return {};
    Answer out{a->status, a->header, a->body, {}};
    out.json = json::Read(out.body).value_or(json::Value());
    return out;
  }
  static std::string Code(const Answer& a) {
    const json::Value* e = a.json.IsObject() ? a.json.object().Find("error") : nullptr;
    return e ? e->object().Find("code")->string() : "";
  }
  static std::string Message(const Answer& a) {
    const json::Value* e = a.json.IsObject() ? a.json.object().Find("error") : nullptr;
    return e ? e->object().Find("message")->string() : "";
  }

  HostFolders f_;
  int port_ = 0;
  std::string web_, site_, single_, token_;
  std::unique_ptr<HostProcess> host_;
  http::PlainClient client_;
};

TEST_F(AgentLane, TokenFileIsWrittenOnceAndKept) {
  const std::string file = f_.config_dir + "/agent-token";
  auto text = base::ReadFile(file);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), 65u);
  EXPECT_EQ(text->back(), '\n');
  EXPECT_EQ(base::Stat(file)->mode & 0777, 0600u);
  for (const auto& e : fs::directory_iterator(f_.config_dir)) {
    EXPECT_EQ(e.path().filename().string().find("agent-token."), std::string::npos) << e.path();
  }
  ASSERT_EQ(host_->Stop(SIGTERM), 0);
  // Kept across a restart; a malformed token is replaced.
  host_ = HostProcess::Start(f_, {"--no-tray"});
  ASSERT_TRUE(host_->WaitForLine("Running without tray", std::chrono::seconds(60)));
  EXPECT_EQ(*base::ReadFile(file), *text);
  ASSERT_EQ(host_->Stop(SIGTERM), 0);
  std::string upper = text->substr(0, 64);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(base::WriteFile(file, upper + "\n"));
  host_ = HostProcess::Start(f_, {"--no-tray"});
  ASSERT_TRUE(host_->WaitForLine("Running without tray", std::chrono::seconds(60)));
  auto replaced = base::ReadFile(file);
  EXPECT_NE(*replaced, upper + "\n");
  EXPECT_EQ(replaced->size(), 65u);
  token_ = replaced->substr(0, 64);
  EXPECT_EQ(Do("GET", "/_/agent/v1/whoami").status, 200);
}

TEST_F(AgentLane, AdmissionTokenAndWhoami) {
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"Host", fmt::format("localhost:{}", port_)}, {"Origin", "http://127.0.0.1"}, {"Cookie", "a=b"}}) {
    auto a = Do("GET", "/_/agent/v1/whoami", {}, {{name, value}});
    EXPECT_EQ(a.status, 403) << name;
    EXPECT_EQ(Message(a),
              "This address requires 127.0.0.1 on this port with no browser headers. Send the request to 127.0.0.1 "
              "without them.")
        << name;
  }
  const std::string unauthorized = "This request did not include the current agent token. Send the token from " +
                                   f_.config_dir + "/agent-token as Authorization: Bearer <token>.";
  for (bool with_spaces : {false, true}) {
    auto a = with_spaces ? Do("GET", "/_/agent/v1/whoami", {}, {{"Authorization", "Bearer  " + token_}}, false)
                         : Do("GET", "/_/agent/v1/whoami", {}, {}, false);
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.header.Get("WWW-Authenticate"), "Bearer");
    EXPECT_EQ(Message(a), unauthorized);
  }
  auto who = Do("GET", "/_/agent/v1/whoami");
  EXPECT_EQ(who.status, 200);
  EXPECT_EQ(who.body,
            R"({"host":"fernwick","version":"2.3.0","capabilities":["read","save","data","versions","restore"]})"
            "\n");
  auto wrong = Do("GET", "/_/agent/v1/Whoami");
  EXPECT_EQ(wrong.status, 404);
  EXPECT_EQ(Message(wrong), "No route matches this address. Check the address and try again.");
  for (std::string id : {"p_", "p_YQ=="}) {
    auto a = Do("GET", "/_/agent/v1/documents/" + id);
    EXPECT_EQ(a.status, 400) << id;
    EXPECT_EQ(Message(a), "This address did not issue that document id. Use a document id from this address.");
  }
}

TEST_F(AgentLane, ListsTheDocumentsOfBothFoldersAndTheOpenFile) {
  auto list = Do("GET", "/_/agent/v1/documents");
  ASSERT_EQ(list.status, 200) << list.body;
  std::map<std::string, std::string> kinds;
  for (const json::Value& row : list.json.object().Find("documents")->array()) {
    const auto& o = row.object();
    EXPECT_EQ(o.Find("id")->string(), ID(o.Find("path")->string()));
    EXPECT_TRUE(kinds.emplace(o.Find("path")->string(), o.Find("kind")->string()).second) << "listed twice";
  }
  // The trusted folder is served too: listed once, as served.
  std::map<std::string, std::string> want = {
      {web_ + "/a.html", "served"},        {web_ + "/app.fernwick", "served"},
      {web_ + "/downloaded.html", "served"}, {web_ + "/sub/Caps.HTML", "served"},
      {site_ + "/index.html", "served"},   {single_, "open"},
  };
  std::set<std::string> listed;
  for (auto& [path, kind] : kinds) listed.insert(path);
  std::set<std::string> wanted;
  for (auto& [path, kind] : want) wanted.insert(path);
  EXPECT_EQ(listed, wanted);
  for (auto& [path, kind] : want) EXPECT_EQ(kinds[path], kind) << path;

  EXPECT_FALSE(list.json.object().Find("truncated")->bool_value());
}

// A core that keeps trusted folders on their own sites only.
class AgentLaneUnservedTrust : public AgentLane {
 protected:
  void SetUp() override {
    f_.KeepTrustedFoldersUnserved();
    AgentLane::SetUp();
  }
};

TEST_F(AgentLaneUnservedTrust, TrustedDocumentsAreListedAsTrustedAndStrangersWithoutAddress) {
  auto list = Do("GET", "/_/agent/v1/documents");
  ASSERT_EQ(list.status, 200) << list.body;
  std::map<std::string, const json::Object*> rows;
  for (const json::Value& row : list.json.object().Find("documents")->array()) {
    rows[row.object().Find("path")->string()] = &row.object();
  }
  for (std::string rel : {"/a.html", "/sub/Caps.HTML", "/downloaded.html"}) {
    ASSERT_TRUE(rows.contains(web_ + rel)) << rel;
    const json::Object& o = *rows[web_ + rel];
    EXPECT_EQ(o.Find("kind")->string(), "trusted") << rel;
    EXPECT_EQ(o.Find("folder")->string(), "web") << rel;
    const std::string& url = o.Find("url")->string();
    if (rel == "/downloaded.html") {
      EXPECT_EQ(url, "") << "a downloaded page nobody claimed gets no address";
    } else {
      EXPECT_TRUE(url.starts_with("http://") && url.ends_with(rel)) << url;  // on the folder's own site
    }
  }
  auto read = Do("GET", "/_/agent/v1/documents/" + ID(web_ + "/a.html"));
  EXPECT_EQ(read.status, 200) << read.body;
}

TEST_F(AgentLane, ListIsCutAtTwoThousand) {
  for (int i = 0; i < 2001; ++i) Write(fmt::format("{}/many/p{:04}.html", site_, i), "x");
  auto list = Do("GET", "/_/agent/v1/documents");
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.json.object().Find("documents")->array().size(), 2000u);
  EXPECT_TRUE(list.json.object().Find("truncated")->bool_value());
}

TEST_F(AgentLane, SavesWithOneIfMatchAndReplaysTheOperation) {
  const std::string doc = "/_/agent/v1/documents/" + ID(site_ + "/index.html");
  auto read = Do("GET", doc);
  ASSERT_EQ(read.status, 200) << read.body;
  const std::string etag = read.header.Get("ETag");
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ("\"" + read.json.object().Find("etag")->string() + "\"", etag);

  const std::string body = R"({"html":"<!doctype html><html><head><title>t</title></head><body><b>&amp;</b></body></html>","operationId":"op1"})";
  auto no_match = Do("PUT", doc, body);
  EXPECT_EQ(no_match.status, 428);
  EXPECT_EQ(Message(no_match), "A write needs If-Match. Read the document first, then send the etag from that read.");
  EXPECT_EQ(Code(Do("PUT", doc, body, {{"If-Match", "W/\"x\""}})), "invalid-match");
  EXPECT_EQ(Code(Do("PUT", doc, body, {{"If-Match", etag}, {"If-Match", etag}})), "invalid-match");

  auto saved = Do("PUT", doc, body, {{"If-Match", etag}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_FALSE(saved.header.Get("ETag").empty());
  EXPECT_NE(saved.header.Get("ETag"), etag);
  EXPECT_TRUE(saved.json.object().Find("changed")->bool_value());
  EXPECT_TRUE(saved.json.object().Find("undoVersionId")->IsString());
  auto versions = [&] { return Do("GET", doc + "/versions").json.object().Find("versions")->array().size(); };
  const size_t kept = versions();
  auto again = Do("PUT", doc, body, {{"If-Match", etag}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, saved.body);
  EXPECT_EQ(again.header.Get("ETag"), saved.header.Get("ETag"));
  EXPECT_EQ(versions(), kept) << "the repeat wrote again";

  auto reused = Do("PUT", doc, R"({"html":"<!doctype html><html><body>other</body></html>","operationId":"op1"})",
                   {{"If-Match", etag}});
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(Message(reused),
            "You already used this operationId for a different write. Read the document again and send a new "
            "operationId.");
  auto stale = Do("PUT", doc, R"({"html":"<!doctype html><html><body>late</body></html>","operationId":"op2"})",
                  {{"If-Match", etag}});
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(Code(stale), "conflict");
  EXPECT_EQ("\"" + stale.json.object().Find("error")->object().Find("etag")->string() + "\"",
            saved.header.Get("ETag"));
  EXPECT_EQ(stale.header.Get("ETag"), saved.header.Get("ETag"));

  auto now = Do("GET", doc);
  EXPECT_NE(now.body.find(R"(\u003cb\u003e\u0026amp;\u003c/b\u003e)"), std::string::npos) << now.body;
  auto data = Do("GET", doc + "/data");
  EXPECT_EQ(data.status, 400);
  EXPECT_EQ(Code(data), "no-api-rules");

  std::string op(129, 'o');
  auto long_id = Do("PUT", doc, R"({"html":"<!doctype html><html><body>x</body></html>","operationId":")" + op + "\"}",
                    {{"If-Match", saved.header.Get("ETag")}});
  EXPECT_EQ(long_id.status, 400);
  op.pop_back();
  auto ok_id = Do("PUT", doc, R"({"html":"<!doctype html><html><body>x</body></html>","operationId":")" + op + "\"}",
                  {{"If-Match", saved.header.Get("ETag")}});
  EXPECT_EQ(ok_id.status, 200) << ok_id.body;
  std::string big = R"({"operationId":"big","html":")" + std::string((64 << 20) - 20, 'x') + "\"}";
  EXPECT_EQ(Do("PUT", doc, big, {{"If-Match", "\"x\""}}).status, 413);
}

// The entity tag goes out in quotes, as HTTP clients expect it, and comes
// back as If-Match in either form: the header's or the body's bare text.
TEST_F(AgentLane, TheETagOfAReadComesBackQuotedOrBare) {
  const std::string doc = "/_/agent/v1/documents/" + ID(site_ + "/index.html");
  auto write = [&](const std::string& if_match, const std::string& op) {
    return Do("PUT", doc,
              R"({"html":"<!doctype html><html><head><title>t</title></head><body>)" + op +
                  R"(</body></html>","operationId":")" + op + "\"}",
              {{"If-Match", if_match}});
  };
  for (bool quoted : {true, false}) {
    SCOPED_TRACE(quoted ? "quoted" : "bare");
    auto read = Do("GET", doc);
    ASSERT_EQ(read.status, 200) << read.body;
    const std::string header = read.header.Get("ETag");
    ASSERT_GE(header.size(), 3u);
    EXPECT_EQ(header.front(), '"');
    EXPECT_EQ(header.back(), '"');
    const std::string bare = header.substr(1, header.size() - 2);
    EXPECT_EQ(read.json.object().Find("etag")->string(), bare);
    auto saved = write(quoted ? header : bare, quoted ? "q1" : "b1");
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.header.Get("ETag"), "\"" + saved.json.object().Find("etag")->string() + "\"");
    auto stale = write(quoted ? header : bare, quoted ? "q2" : "b2");
    EXPECT_EQ(stale.status, 412) << "the tag of the first read is stale now";
  }
}

// Reads answered again from memory never outlive the page: a change made
// outside Fernwick in place, same size and all, is read at once.
TEST_F(AgentLane, APageChangedInPlaceIsReadAfresh) {
  const std::string path = site_ + "/index.html";
  const std::string doc = "/_/agent/v1/documents/" + ID(path);
  auto first = Do("GET", doc);
  ASSERT_EQ(first.status, 200) << first.body;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto settled = Do("GET", doc);
  ASSERT_EQ(settled.body, first.body);
  EXPECT_EQ(Do("GET", doc).body, first.body);

  std::string changed = kPage;
  const size_t at = changed.find("<body>") + 6;
  ASSERT_NE(at, std::string::npos + 6);
  changed[at] = changed[at] == 'Z' ? 'Y' : 'Z';
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.put(changed[at]);
  }
  auto after = Do("GET", doc);
  ASSERT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(after.json.object().Find("html")->string(), changed);
  EXPECT_NE(after.header.Get("ETag"), first.header.Get("ETag"));
}

TEST_F(AgentLane, AgentCommandReports) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // the start of standard error
  };
  std::vector<Case> cases = {
      {{"agent", "status", "turn_ABC", "hi"}, 1, "fernwick agent status: \"turn_ABC\" is not a turn id.\n"},
      {{"agent", "done", "turn_0123456789abcdef", "--note"}, 1, "usage: fernwick agent status <turnId> <text>\n"},
      {{"agent", "status", "turn_0123456789abcdef", " "}, 1, "usage: fernwick agent status"},
      {{"agent", "status", "turn_0123456789abcdef", "working"}, 2,
       "fernwick agent status: no turn is running under turn_0123456789abcdef.\n"},
      {{"agent", "done", "turn_0123456789abcdef", "--note=all", "done"}, 2,
       "fernwick agent done: no turn is running under turn_0123456789abcdef.\n"},
  };
  for (const Case& c : cases) {
    RunOutput r = RunFernwick(f_, c.args);
    EXPECT_EQ(r.code, c.code) << c.args[2];
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args[2] << ": " << r.err;
  }
  RunOutput usage = RunFernwick(f_, {"agent", "done", "turn_0123456789abcdef", "--note"});
  EXPECT_EQ(usage.err,
            "usage: fernwick agent status <turnId> <text>\n   or: fernwick agent done <turnId> [--note <text>]\n\n"
            "status  Say what the turn is doing now\ndone    Say the turn is finished\n");
  ASSERT_EQ(host_->Stop(SIGTERM), 0);
  host_.reset();
  RunOutput stopped = RunFernwick(f_, {"agent", "status", "turn_0123456789abcdef", "hi"});
  EXPECT_EQ(stopped.code, 2);
  EXPECT_EQ(stopped.err.rfind("fernwick agent status: Fernwick is not running: ", 0), 0u) << stopped.err;
}

bool CanRunAsNobody() {
  return geteuid() == 0 && std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true >/dev/null 2>&1") == 0;
}

TEST_F(AgentLane, AListenerOfAnotherAccountGetsNoToken) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root that can become another account";
  ASSERT_EQ(host_->Stop(SIGTERM), 0);
  host_.reset();
  // Another account listens on the core's port and writes what it is sent.
  const std::string got = f_.root + "/caught";
  Write(got, "");
  ::chmod(f_.root.c_str(), 0777);
  ::chmod(got.c_str(), 0666);
  const std::string script = fmt::format(
      "import socket,sys\n"
      "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
      "s.bind(('127.0.0.1',{})); s.listen(4); print('ready', flush=True)\n"
      "c,_=s.accept(); c.settimeout(5)\n"
      "data=b''\n"
      "try:\n"
      "  while True:\n"
      "    b=c.recv(65536)\n"
      "    if not b: break\n"
      "    data+=b\n"
      "except Exception: pass\n"
      "open('{}','ab').write(data)\n",
      port_, got);
  Write(f_.root + "/listen.py", script);
  ::chmod((f_.root + "/listen.py").c_str(), 0644);
  FILE* p = ::popen(fmt::format("setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 {}/listen.py", f_.root).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  ASSERT_EQ(std::string(line), "ready\n");
  RunOutput r = RunFernwick(f_, {"agent", "status", "turn_0123456789abcdef", "hi"});
  ::pclose(p);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("fernwick agent status: Fernwick is not running: ", 0), 0u) << r.err;
  auto caught = base::ReadFile(got);
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(*caught, "") << "the other account was sent the request";
}

}  // namespace
}  // namespace fernwick::testing
