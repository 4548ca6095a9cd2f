#include "core/shell/dashboard/documents.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/shared/entity_tag/etag.h"
#include "lib/http/recorder.h"
#include "lib/json/reader.h"

namespace fernwick::dashboard {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / fmt::format("dashboard-documents-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    doc = (dir / "notes.html").string();
    std::ofstream(doc) << "<html>now</html>";
    for (int i = 0; i < 51; ++i) versions.push_back(fmt::format("v{:03}", 100 - i));  // newest first

    DocumentHooks h;
    h.find = [this](const std::string& id) -> std::optional<RecentDocument> {
      if (id != "d1" && id != "d2" && id != "gone") return std::nullopt;
      RecentDocument d{doc, "key1", "", false, id == "d2"};
      if (id == "gone") d.path = (dir / "gone.html").string();
      std::ifstream in(d.path, std::ios::binary);
      if (in) {
        d.data.assign(std::istreambuf_iterator<char>(in), {});
        d.present = true;
      }
      return d;
    };
    h.history = [this](const std::string&, const std::string& before, int limit) {
      std::vector<json::Value> out;
      bool started = before.empty();
      for (const std::string& v : versions) {
        if (started && static_cast<int>(out.size()) < limit) {
          out.push_back(json::Value::MakeObject().Set("id", v).Set("kind", "saved"));
        }
        started = started || v == before;
      }
      return base::Result<std::vector<json::Value>>(std::move(out));
    };
    h.read = [](const std::string&, const std::string&, const std::string& name) -> base::Result<std::string> {
      if (name == "bad") return base::Fail("invalid version name");
      if (name == "v100") return std::string("<html documentid=\"p1\"><b>old</b></html>");
      return base::Fail("no version history for this file");
    };
    h.pin = [this](const std::string&, const std::string&, const std::string& name, bool on) -> base::Status {
      if (name == "bad") return base::Fail("invalid version name");
      if (name != "v100") return base::Fail("no version history for this file");
      pins.push_back(on);
      return base::Ok();
    };
    h.has_writer = [this](const std::string&) { return writer; };
    h.as_new_document = [](const std::string&, std::string bytes) {
      auto at = bytes.find(" documentid=\"p1\"");
      if (at != std::string::npos) bytes.erase(at, 16);
      return bytes;
    };
    h.restore = [this](const std::string& path, const std::string& name) -> base::Status {
      if (name == "nope") return base::Fail("invalid version name");
      if (name != "v100") return base::Fail("restore_404");
      std::ofstream(path) << "<html>restored</html>";
      return base::Ok();
    };
    h.restore_status = [](const base::Error& e) {
      return e.message() == "restore_404" ? 404 : e.message() == "invalid version name" ? 400 : 0;
    };
    h.copied = [this](const std::string& from, const std::string& to) { copies.emplace_back(from + ">" + to); };
    routes = DocumentRoutes(std::move(h));
  }
  void TearDown() override { fs::remove_all(dir); }

  http::ResponseRecorder Call(std::string_view method, std::string_view target, std::string body = {},
                              std::string_view if_match = {}) {
    http::Request r = http::Request::Make(method, target, std::move(body));
    if (!if_match.empty()) r.header.Set("If-Match", std::string(if_match));
    http::ResponseRecorder w;
    routes(w, r);
    return w;
  }

  fs::path dir;
  std::string doc;
  std::vector<std::string> versions;
  std::vector<bool> pins;
  std::vector<std::string> copies;
  bool writer = true;
  http::Handler routes;
};

TEST_F(DocumentsTest, VersionsComeInPagesOfFifty) {
  auto w = Call("GET", "/api/app/documents/d1/versions");
  ASSERT_EQ(w.status(), 200) << w.body();
  auto v = json::Read(w.body());
  EXPECT_EQ((*v)["items"].size(), 50u);
  EXPECT_EQ((*v)["next"].StringOr(""), "v051");
  EXPECT_EQ((*v)["etag"].StringOr(""), specwire::Etag("<html>now</html>"));
  auto rest = json::Read(Call("GET", "/api/app/documents/d1/versions?before=v051").body());
  EXPECT_EQ((*rest)["items"].size(), 1u);
  EXPECT_TRUE((*rest)["next"].IsNull());
  versions.pop_back();  // exactly 50
  auto fifty = json::Read(Call("GET", "/api/app/documents/d1/versions").body());
  EXPECT_EQ((*fifty)["items"].size(), 50u);
  EXPECT_TRUE((*fifty)["next"].IsNull());
  auto gone = json::Read(Call("GET", "/api/app/documents/gone/versions").body());
  EXPECT_TRUE((*gone)["etag"].IsNull());
}

TEST_F(DocumentsTest, TextIsNeverAPage) {
  for (std::string_view target : {"/api/app/documents/d1/current", "/api/app/documents/d1/versions/v100"}) {
    auto w = Call("GET", target);
    EXPECT_EQ(w.status(), 200) << target;
    EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(w.sent_header().Get("Content-Security-Policy"), "sandbox");
    EXPECT_EQ(w.sent_header().Get("X-Content-Type-Options"), "nosniff");
  }
  EXPECT_EQ(Call("GET", "/api/app/documents/d1/versions/v099").status(), 404);
  EXPECT_EQ(Call("GET", "/api/app/documents/gone/current").status(), 404);
}

TEST_F(DocumentsTest, ServedDocumentsAreRefused) {
  const std::string not_restorable =
      "{\"refusal\":{\"code\":\"not-restorable\",\"field\":\"\",\"text\":\"This HTML file isn't open or in a trusted "
      "folder, so its versions aren't available here. Open the HTML file or trust its folder.\"}}\n";
  EXPECT_EQ(Call("GET", "/api/app/documents/d2/versions").body(), not_restorable);
  EXPECT_EQ(Call("POST", "/api/app/documents/d2/versions/v100/restore", "", "*").status(), 409);
  EXPECT_EQ(Call("GET", "/api/app/documents/d2/current").status(), 404);
}

TEST_F(DocumentsTest, RoutesAndMethods) {
  struct Case {
    std::string_view method, target;
    int status;
  } cases[] = {{"POST", "/api/app/documents/d1/versions", 405},     {"GET", "/api/app/documents/d1/versions/v1/pin", 405},
               {"GET", "/api/app/documents/d1", 404},               {"GET", "/api/app/documents/d1/other", 404},
               {"GET", "/api/app/documents/nope/versions", 404},    {"GET", "/api/app/documents//versions", 404},
               {"POST", "/api/app/documents/d1/versions//restore", 404}};
  for (const Case& c : cases) EXPECT_EQ(Call(c.method, c.target).status(), c.status) << c.method << c.target;
}

TEST_F(DocumentsTest, Restore) {
  const std::string now_tag = specwire::Etag("<html>now</html>");
  auto none = Call("POST", "/api/app/documents/d1/versions/v100/restore");
  EXPECT_EQ(none.status(), 428);
  EXPECT_NE(none.body().find("\"code\":\"etag-required\""), std::string::npos);
  auto old = Call("POST", "/api/app/documents/d1/versions/v100/restore", "", "0123456789abcdef");
  EXPECT_EQ(old.status(), 412);
  EXPECT_EQ(old.body(),
            "{\"refusal\":{\"code\":\"stale\",\"field\":\"\",\"text\":\"This HTML file changed since you looked, so "
            "Fernwick didn't restore it.\"}}\n");
  EXPECT_EQ(Slurp(doc), "<html>now</html>");
  EXPECT_EQ(Call("POST", "/api/app/documents/gone/versions/v100/restore", "", "*").status(), 412);
  EXPECT_EQ(Call("POST", "/api/app/documents/d1/versions/v099/restore", "", now_tag).status(), 404);
  // A name no version could have is missing too, not a refusal to restore.
  auto unknown = Call("POST", "/api/app/documents/d1/versions/nope/restore", "", "*");
  EXPECT_EQ(unknown.status(), 404);
  EXPECT_EQ(unknown.body(), "{\"error\":\"Not Found\",\"reason\":\"missing\"}\n");
  writer = false;
  EXPECT_EQ(Call("POST", "/api/app/documents/d1/versions/v100/restore", "", "*").status(), 409);
  writer = true;
  auto ok = Call("POST", "/api/app/documents/d1/versions/v100/restore", "", "*");
  EXPECT_EQ(ok.status(), 200);
  EXPECT_EQ(ok.body(), "{\"etag\":\"" + specwire::Etag("<html>restored</html>") + "\"}\n");
  EXPECT_EQ(Slurp(doc), "<html>restored</html>");
}

TEST_F(DocumentsTest, Pin) {
  EXPECT_EQ(Call("POST", "/api/app/documents/d1/versions/v100/pin", R"({"pinned":true})").body(),
            "{\"ok\":true,\"pinned\":true}\n");
  EXPECT_EQ(Call("POST", "/api/app/documents/d1/versions/v100/pin", R"({"pinned":false,"other":1})").status(), 200);
  EXPECT_EQ(pins, (std::vector<bool>{true, false}));
  EXPECT_EQ(Call("POST", "/api/app/documents/d1/versions/v100/pin", R"({"pinned":"yes"})").body(),
            "{\"error\":\"That pin request wasn't understood.\",\"reason\":\"bad-arguments\"}\n");
  EXPECT_EQ(Call("POST", "/api/app/documents/d1/versions/bad/pin", R"({"pinned":true})").body(),
            "{\"error\":\"That version name wasn't understood.\",\"reason\":\"bad-arguments\"}\n");
  EXPECT_EQ(Call("POST", "/api/app/documents/d1/versions/v001/pin", R"({"pinned":true})").status(), 404);
}

TEST_F(DocumentsTest, Copy) {
  EXPECT_FALSE(ValidCopyName("notes.txt"));
  EXPECT_FALSE(ValidCopyName(".x.html"));
  EXPECT_FALSE(ValidCopyName("a:b.html"));
  EXPECT_FALSE(ValidCopyName("a\tb.html"));
  EXPECT_TRUE(ValidCopyName("Report (old).HTML"));
  EXPECT_EQ(Call("POST", "/api/app/documents/d1/versions/v100/copy", R"({"name":"notes.txt"})").body(),
            "{\"error\":\"That file name can't be used.\",\"reason\":\"bad-name\"}\n");
  auto taken = Call("POST", "/api/app/documents/d1/versions/v100/copy", R"({"name":"notes.html"})");
  EXPECT_EQ(taken.status(), 409);
  EXPECT_EQ(taken.body(), "{\"error\":\"A file with that name already exists.\",\"reason\":\"conflict\"}\n");
  EXPECT_EQ(Slurp(doc), "<html>now</html>");
  auto ok = Call("POST", "/api/app/documents/d1/versions/v100/copy", R"({"name":"Report (old).HTML"})");
  EXPECT_EQ(ok.body(), "{\"name\":\"Report (old).HTML\",\"ok\":true}\n");
  EXPECT_EQ(Slurp(dir / "Report (old).HTML"), "<html><b>old</b></html>");
  EXPECT_EQ(copies, (std::vector<std::string>{doc + ">" + (dir / "Report (old).HTML").string()}));
  EXPECT_EQ(Call("POST", "/api/app/documents/d1/versions/v099/copy", R"({"name":"x.html"})").status(), 404);
  EXPECT_FALSE(fs::exists(dir / "x.html"));
  writer = false;
  EXPECT_EQ(Call("POST", "/api/app/documents/d1/versions/v100/copy", R"({"name":"y.html"})").status(), 409);
}

}  // namespace
}  // namespace fernwick::dashboard
