// Document actions, page commands, service calls and agent sends through
// a mounted site with scripted hooks.
#include <atomic>

#include <gtest/gtest.h>

#include "core/pages/server/mounted_site.h"
#include "core/pages/site/answers.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::server {
namespace {

using testing::Headers;
using testing::MountedSite;
using testing::RawResponse;

const std::string kPage = "<!DOCTYPE html><html documentid=\"6f1c2a4e-0000-4000-8000-000000000001\"><body>x</body></html>";

class Actions : public MountedSite {
 protected:
  RawResponse PostTo(const std::string& target, const std::string& body, Headers headers = {}) {
    headers.insert(headers.begin(), {"Sec-Fetch-Site", "same-origin"});
    headers.insert(headers.begin(), {"Host", host});
    return testing::RawRequest(port, "POST", target, headers, body);
  }
  std::string DocURL(const std::shared_ptr<session::File>& doc) { return "http://" + host + "/" + doc->Rel(); }
  std::string ActionsOf(const std::shared_ptr<session::File>& doc, Headers headers = {}) {
    RawResponse m = Send("GET", "/_/meta/" + doc->Token(), headers);
    auto v = json::Read(m.body);
    const json::Value* a = v->object().Find("document")->object().Find("actions");
    return a ? *json::Write(*a) : "";
  }
};

TEST_F(Actions, MetaAnnouncesOfferedActionsInRecordOrder) {
  auto doc = Open("notes/plan.html", kPage);
  const std::string t = doc->Token();
  EXPECT_EQ(ActionsOf(doc), "");
  Hooks h;
  h.Reveal = [](const std::string&) { return base::Ok(); };
  h.OpenFolder = [](const std::string&) { return base::Ok(); };
  h.ExportDocument = [](const std::string&) { return base::Ok(); };
  srv->SetHooks(h);
  EXPECT_EQ(ActionsOf(doc), "{\"reveal\":{\"post\":\"/_/reveal/" + t + "\"},\"versions\":{\"post\":\"/_/versions-folder/" +
                                t + "\"},\"export\":{\"post\":\"/_/export/" + t + "\"}}");
  h.OpenPath = [](const std::string&, const std::string&, const std::string&) { return std::string(); };
  h.PageCall = [](const base::Context&, const PageCallRef&, std::string_view) { return CallAnswer{200, "{}"}; };
  h.PageEvents = [](const base::Context&, const PageCallRef&, const FrameSender&) {};
  h.AgentOffered = [](const std::string&) { return std::pair<std::string, bool>{"Send to Claude", true}; };
  h.AgentSend = h.PageCall;
  h.NewDocument = [](const std::string&, session::Provenance, std::string_view) -> base::Result<std::string> {
    return "x";
  };
  h.PageApp = [](const std::string&, bool from_app) { return from_app ? AppOffer::kOpenApp : AppOffer::kInstallApp; };
  h.InstallApp = h.Reveal;
  h.OpenApp = h.Reveal;
  srv->SetHooks(h);
  EXPECT_EQ(ActionsOf(doc), "{\"installApp\":{\"post\":\"/_/install-app/" + t + "\"},\"reveal\":{\"post\":\"/_/reveal/" +
                                t + "\"},\"open\":{\"post\":\"/_/open/" + t + "\"},\"commands\":{\"post\":\"/_/page-call/" +
                                t + "\"},\"agent\":{\"post\":\"/_/agent-send/" + t +
                                "\",\"label\":\"Send to Claude\"},\"versions\":{\"post\":\"/_/versions-folder/" + t +
                                "\"},\"export\":{\"post\":\"/_/export/" + t + "\"},\"newDocument\":{\"post\":\"/_/new-document/" +
                                t + "\"}}");
  // An installed app's window is offered its app, never commands or the agent.
  EXPECT_EQ(ActionsOf(doc, {{"User-Agent", "Mozilla/5.0 FernwickApp/1.0"}}),
            "{\"openApp\":{\"post\":\"/_/open-app/" + t + "\"},\"reveal\":{\"post\":\"/_/reveal/" + t +
                "\"},\"open\":{\"post\":\"/_/open/" + t + "\"},\"versions\":{\"post\":\"/_/versions-folder/" + t +
                "\"},\"export\":{\"post\":\"/_/export/" + t + "\"},\"newDocument\":{\"post\":\"/_/new-document/" + t +
                "\"}}");
}

TEST_F(Actions, HooksAnswerAndFailures) {
  auto doc = Open("notes/plan.html", kPage);
  const std::string t = doc->Token();
  std::vector<std::string> calls;
  Hooks h;
  h.Reveal = [&](const std::string& p) -> base::Status {
    calls.push_back("reveal " + p);
    return base::Fail("no file manager");
  };
  h.OpenFolder = [&](const std::string& folder) -> base::Status {
    calls.push_back(base::IsDir(folder) ? "folder exists" : "folder missing");
    return base::Ok();
  };
  h.ExportDocument = [&](const std::string& p) -> base::Status {
    calls.push_back("export " + p);
    return base::Ok();
  };
  h.OpenApp = [](const std::string&) -> base::Status { return base::Fail(ActionRefusal("This app is gone.")); };
  srv->SetHooks(h);
  RawResponse reveal = PostTo("/_/reveal/" + t, "");
  EXPECT_EQ(reveal.status, 500);
  EXPECT_EQ(reveal.body, "{\"ok\":false,\"message\":\"Couldn't show the file.\"}");
  EXPECT_EQ(reveal.headers["cache-control"], "no-store");
  RawResponse versions = PostTo("/_/versions-folder/" + t, "");
  EXPECT_EQ(versions.status, 200);
  EXPECT_EQ(versions.body, "{\"ok\":true}");
  EXPECT_EQ(PostTo("/_/export/" + t, "").status, 200);
  RawResponse app = PostTo("/_/open-app/" + t, "");
  EXPECT_EQ(app.status, 403);
  EXPECT_EQ(app.body, "{\"ok\":false,\"message\":\"This app is gone.\"}");
  RawResponse install = PostTo("/_/install-app/" + t, "");
  EXPECT_EQ(install.status, 404);
  EXPECT_EQ(install.body, "{\"ok\":false,\"message\":\"Couldn't install this HTML file as an app.\"}");
  EXPECT_EQ(PostTo("/_/new-document/" + t, "<html></html>").status, 404);
  EXPECT_EQ(calls, (std::vector<std::string>{"reveal " + doc->Path(), "folder exists", "export " + doc->Path()}));

  // A document whose trusted write lapsed: 401 on every action route.
  auto trusted = Open("notes/trusted.html", kPage, session::ViaTrusted);
  for (const char* route : {"/_/reveal/", "/_/export/", "/_/versions-folder/", "/_/open-app/", "/_/new-document/"})
    EXPECT_EQ(PostTo(route + trusted->Token(), "").status, 401) << route;
  auto log = LogMessages();
  EXPECT_TRUE(std::find(log.begin(), log.end(), "Error revealing " + doc->Path() + ": no file manager") != log.end());
}

TEST_F(Actions, NewDocumentsArePacedAndPrepared) {
  auto doc = Open("notes/plan.html", kPage);
  const std::string t = doc->Token();
  std::vector<std::string> seen;
  bool refuse = true;
  Hooks h;
  h.NewDocument = [&](const std::string& p, session::Provenance via, std::string_view markup)
      -> base::Result<std::string> {
    seen.push_back(p + "|" + std::to_string(via) + "|" + std::string(markup));
    if (refuse) return base::Fail(base::Error::Wrap("fernwick", ActionRefusal("Your folder is full.")));
    return "http://x.localhost/<new>.html";
  };
  srv->SetHooks(h);
  EXPECT_EQ(PostTo("/_/new-document/" + t, " \n\t ").status, 400);
  EXPECT_EQ(PostTo("/_/new-document/" + t, "{}", {{"Content-Type", "application/json"}}).status, 415);
  EXPECT_EQ(PostTo("/_/new-document/" + t, "no markup").status, 400);
  EXPECT_EQ(PostTo("/_/new-document/" + t, std::string((50 << 20) + 1, 'a')).status, 413);
  RawResponse refused = PostTo("/_/new-document/" + t, "<html documentid=\"abc\" savetoken=\"s\"><p>new</p></html>");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "{\"ok\":false,\"message\":\"Your folder is full.\"}");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], doc->Path() + "|1|<html><p>new</p></html>");
  // The refused attempt used the turn.
  refuse = false;
  RawResponse paced = PostTo("/_/new-document/" + t, "<html></html>");
  EXPECT_EQ(paced.status, 429);
  EXPECT_EQ(paced.body, "{\"ok\":false,\"message\":\"Wait a few seconds, then try again.\"}");
  EXPECT_EQ(seen.size(), 1u);
  const auto now = std::chrono::steady_clock::now();
  EXPECT_FALSE(srv->actions().TakeNewDocumentTurnForTesting(now + std::chrono::milliseconds(4900)));
  EXPECT_TRUE(srv->actions().TakeNewDocumentTurnForTesting(now + std::chrono::seconds(10)));
  EXPECT_TRUE(srv->actions().TakeNewDocumentTurnForTesting(now + std::chrono::seconds(15)));
}

TEST_F(Actions, PageCallsReachTheHookWithinTheirLimits) {
  auto doc = Open("notes/plan.html", kPage);
  auto other = Open("notes/other.html", kPage);
  const std::string t = doc->Token();
  std::atomic<size_t> got{0};
  PageCallRef ref;
  Hooks h;
  h.PageCall = [&](const base::Context& ctx, const PageCallRef& r, std::string_view body) {
    got = body.size();
    ref = r;
    return CallAnswer{ctx.Done() ? 500 : 202, "{\"ran\":true}"};
  };
  h.PageEvents = [&](const base::Context&, const PageCallRef&, const FrameSender& send) {
    send("{\"n\":1}");
    send("{\"n\":2}");
  };
  h.AgentSend = h.PageCall;
  srv->SetHooks(h);
  const Headers from_page = {{"Document-URL", DocURL(doc)}};
  RawResponse exact = PostTo("/_/page-call/" + t, std::string(17825792, 'x'), from_page);
  EXPECT_EQ(exact.status, 202);
  EXPECT_EQ(exact.body, "{\"ran\":true}");
  EXPECT_EQ(exact.headers["content-type"], "application/json");
  EXPECT_EQ(got.load(), 17825792u);
  EXPECT_EQ(ref.path, doc->Path());
  EXPECT_EQ(ref.root, "");
  EXPECT_EQ(ref.document_url, DocURL(doc));
  got = 0;
  RawResponse over = PostTo("/_/page-call/" + t, std::string(17825793, 'x'), from_page);
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(over.body, "{\"ok\":false,\"message\":\"The request is not valid.\"}");
  EXPECT_EQ(got.load(), 0u);

  Headers app = from_page;
  app.push_back({"User-Agent", "Mozilla/5.0 FernwickApp/1.0"});
  EXPECT_EQ(PostTo("/_/page-call/" + t, "{}", app).status, 404);
  EXPECT_EQ(PostTo("/_/agent-send/" + t, "{}", app).status, 403);
  EXPECT_EQ(PostTo("/_/page-call/" + t, "{}").status, 403);  // no Document-URL
  EXPECT_EQ(PostTo("/_/page-call/" + t, "{}", {{"Document-URL", DocURL(other)}}).status, 403);
  EXPECT_EQ(PostTo("/_/page-call/nope", "{}", from_page).status, 401);
  EXPECT_EQ(PostTo("/_/agent-send/" + t, std::string(65537, 'x'), from_page).status, 400);
  EXPECT_EQ(PostTo("/_/agent-send/" + t, std::string(65536, 'x'), from_page).status, 202);
  EXPECT_EQ(PostTo("/_/service-call/" + t, "{}", from_page).status, 404);  // no service hooks

  Headers events = from_page;
  events.push_back({"Sec-Fetch-Site", "same-origin"});
  RawResponse stream = Send("GET", "/_/page-events/" + t, events);
  EXPECT_EQ(stream.status, 200);
  EXPECT_EQ(stream.headers["content-type"], "application/x-ndjson");
  EXPECT_EQ(stream.body, "{\"n\":1}\n{\"n\":2}\n");

  // With PageEvents absent, both command routes answer 404.
  h.PageEvents = nullptr;
  srv->SetHooks(h);
  EXPECT_EQ(PostTo("/_/page-call/" + t, "{}", from_page).status, 404);
  EXPECT_EQ(Send("GET", "/_/page-events/" + t, events).status, 404);
}

}  // namespace
}  // namespace fernwick::server
