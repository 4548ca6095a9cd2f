#include "core/shell/dashboard/folders.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/shell/dashboard/folder_paths.h"
#include "lib/http/recorder.h"
#include "lib/json/reader.h"

namespace fernwick::dashboard {
namespace {

namespace fs = std::filesystem;

std::string FoldersSlurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void Put(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(FolderPaths, Rules) {
  struct Rel {
    std::string_view in;
    std::optional<std::string> rel, parent;
  } rels[] = {{"", ".", "."},
              {"/a//b/./c", "a/b/c", "a/b/c"},
              {"a/../b", "b", "b"},
              {"../x", std::nullopt, std::nullopt},
              {"a/../../x", std::nullopt, std::nullopt},
              {"..", std::nullopt, std::nullopt},
              {".corvanta/versions/notes", ".corvanta/versions/notes", std::nullopt},
              {".git/hooks", ".git/hooks", std::nullopt},
              {"a/.hidden/b", "a/.hidden/b", std::nullopt},
              {"a/..b", "a/..b", std::nullopt},
              {"a b/c", "a b/c", "a b/c"}};
  for (const Rel& c : rels) {
    EXPECT_EQ(FolderRel(c.in), c.rel) << c.in;
    EXPECT_EQ(UploadParent(c.in), c.parent) << c.in;
  }
  struct Leaf {
    std::string_view in;
    std::optional<std::string> leaf;
  } leaves[] = {{"notes.html", "notes.html"}, {"sub\\evil.html", "evil.html"}, {"a/b/", "b"},
                {".env", std::nullopt},       {"..", std::nullopt},            {"/", std::nullopt},
                {std::string_view("a\0b", 3), std::nullopt}};
  for (const Leaf& c : leaves) EXPECT_EQ(UploadLeaf(c.in), c.leaf) << c.in;
  EXPECT_TRUE(IsDocumentName("Index.HTML"));
  EXPECT_TRUE(IsDocumentName("a.b/x.fernwick"));
  EXPECT_FALSE(IsDocumentName("photo.png"));
  EXPECT_FALSE(IsDocumentName("html"));
  EXPECT_EQ(NumberedName("notes.html", 2), "notes-2.html");
  EXPECT_EQ(NumberedName("archive.tar.gz", 2), "archive.tar-2.gz");
  EXPECT_EQ(NumberedName("README", 3), "README-3");
  EXPECT_EQ(EscapeSegments("my docs/a #1.html"), "my%20docs/a%20%231.html");
}

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / fmt::format("dashboard-folders-{}", ::getpid());
    fs::remove_all(dir);
    outside = dir / "outside";
    root = dir / "root";
    Put(root / "notes.html", "<html>notes</html>");
    Put(root / "photo.png", "png");
    Put(root / ".env", "secret");
    Put(root / "sub" / "Index.HTML", "<html></html>");
    Put(outside / "secret.html", "<html>secret</html>");
    fs::create_symlink("notes.html", root / "link-in.html");  // absolute links count as leaving
    fs::create_symlink(outside / "secret.html", root / "link-out.html");
    fs::create_symlink(root / "gone", root / "broken");
    // A socket in the folder.
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock = (root / "sock").string();
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);

    FolderHooks h;
    h.find = [this](const std::string& id) -> std::optional<FolderRecord> {
      if (id == "t1") return FolderRecord{"t1", root.string(), false, ""};
      if (id == "s1") return FolderRecord{"s1", root.string(), true, "http://notes.fernwick.localhost:1212"};
      return std::nullopt;
    };
    h.trusted_address = [this](const std::string& path) -> std::optional<std::string> {
      opened.push_back(path);
      return "http://site.localhost:1212/a<b>.html";
    };
    h.note_uploaded = [this](const std::string& path) {
      noted.push_back(path);
      return base::Ok();
    };
    h.history = [](const std::string& id, const std::string& before) -> std::optional<std::string> {
      if (id != "s1") return std::nullopt;
      return "{\"entries\":[],\"next\":null,\"before\":\"" + before + "\"}";
    };
    h.log = [this](std::string_view line) { logged.emplace_back(line); };
    routes = FolderRoutes(std::move(h));
  }
  void TearDown() override { fs::remove_all(dir); }

  http::ResponseRecorder Call(std::string_view method, std::string_view target, std::string body = {},
                              std::string_view type = {}) {
    http::Request r = http::Request::Make(method, target, std::move(body));
    if (!type.empty()) r.header.Set("Content-Type", std::string(type));
    http::ResponseRecorder w;
    routes(w, r);
    return w;
  }
  struct File {
    std::string field, name, bytes;
  };
  http::ResponseRecorder Upload(std::string_view target, const std::vector<File>& files) {
    std::string body;
    for (const File& f : files) {
      body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + f.field + "\"; filename=\"" + f.name +
              "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + f.bytes + "\r\n";
    }
    body += "--XyZ--\r\n";
    return Call("POST", target, body, "multipart/form-data; boundary=XyZ");
  }
  std::vector<std::string> Names(const std::string& body, std::string_view key) {
    auto v = json::Read(body);
    std::vector<std::string> out;
    if (!v) return out;
    for (const json::Value& item : (*v)[key].array()) out.emplace_back(item["path"].StringOr(""));
    return out;
  }

  fs::path dir, root, outside;
  http::Handler routes;
  std::vector<std::string> opened, noted, logged;
};

TEST_F(FoldersTest, ListingHidesDotFilesSocketsAndLinksLeavingTheFolder) {
  auto w = Call("GET", "/api/app/folders/t1/list");
  ASSERT_EQ(w.status(), 200) << w.body();
  EXPECT_EQ(Names(w.body(), "items"),
            (std::vector<std::string>{"link-in.html", "notes.html", "photo.png", "sub"}));
  auto v = json::Read(w.body());
  EXPECT_FALSE((*v)["capabilities"]["write"].BoolOr(true));
  const json::Value& link = (*v)["items"][0];
  EXPECT_EQ(link["kind"].StringOr(""), "document");
  EXPECT_EQ(link["size"].IntOr(-1), 18);
  EXPECT_EQ(link["open"].StringOr(""), "/api/app/folders/t1/open?path=link-in.html");
  EXPECT_EQ((*v)["items"][3]["kind"].StringOr(""), "folder");
  EXPECT_EQ((*v)["items"][3]["size"].IntOr(-1), 0);
  EXPECT_TRUE(w.body().find("{\"name\":\"link-in.html\",\"path\":\"link-in.html\",\"kind\":\"document\",\"size\":18,"
                            "\"modified\":\"") != std::string::npos)
      << w.body();

  auto sub = Call("GET", "/api/app/folders/s1/list?parent=sub");
  auto sv = json::Read(sub.body());
  EXPECT_EQ((*sv)["items"][0]["path"].StringOr(""), "sub/Index.HTML");
  EXPECT_EQ((*sv)["items"][0]["open"].StringOr(""), "http://notes.fernwick.localhost:1212/sub/Index.HTML");

  for (std::string_view target : {"/api/app/folders/t1/list?parent=../x", "/api/app/folders/t1/list?parent=nope",
                                  "/api/app/folders/zz/list", "/api/app/folders/t1/list?parent=link-out.html"}) {
    EXPECT_EQ(Call("GET", target).status(), 404) << target;
  }
}

TEST_F(FoldersTest, RouteShapesAndMethods) {
  struct Case {
    std::string_view method, target;
    int status;
  } cases[] = {{"POST", "/api/app/folders/t1/list", 405}, {"GET", "/api/app/folders/t1/upload", 405},
               {"GET", "/api/app/folders/t1/other", 404}, {"POST", "/api/app/folders/t1/other", 405},
               {"GET", "/api/app/folders/t1/list/x", 404}, {"GET", "/api/app/folders//list", 404},
               {"GET", "/api/app/folders/t1", 404},         {"GET", "/api/app/folders/t1/", 404}};
  for (const Case& c : cases) EXPECT_EQ(Call(c.method, c.target).status(), c.status) << c.method << c.target;
}

TEST_F(FoldersTest, Opening) {
  auto served = Call("GET", "/api/app/folders/s1/open?path=sub/Index.HTML");
  EXPECT_EQ(served.status(), 303);
  EXPECT_EQ(served.sent_header().Get("Location"), "http://notes.fernwick.localhost:1212/sub/Index.HTML");
  EXPECT_EQ(Call("GET", "/api/app/folders/s1/open?path=photo.png").status(), 404);
  EXPECT_EQ(Call("GET", "/api/app/folders/s1/open?path=link-out.html").status(), 404);
  EXPECT_EQ(Call("GET", "/api/app/folders/s1/open?path=sub").status(), 404);

  auto trusted = Call("GET", "/api/app/folders/t1/open?path=link-in.html");
  ASSERT_EQ(trusted.status(), 200);
  EXPECT_EQ(opened, (std::vector<std::string>{root.string() + "/link-in.html"}));
  EXPECT_EQ(trusted.sent_header().Get("Referrer-Policy"), "strict-origin");
  EXPECT_NE(trusted.body().find("content=\"0;url=http://site.localhost:1212/a&lt;b&gt;.html\""), std::string::npos);
  EXPECT_NE(trusted.body().find("window.location.replace(\"http://site.localhost:1212/a\\u003cb\\u003e.html\")"),
            std::string::npos)
      << trusted.body();
}

TEST_F(FoldersTest, UploadNumbersNamesAndRecordsDocuments) {
  auto w = Upload("/api/app/folders/t1/upload",
                  {{"files", "notes.html", "new notes"}, {"files", "archive.tar.gz", "gz"}, {"other", "x.txt", "no"},
                   {"files", "sub\\evil.html", "evil"}});
  ASSERT_EQ(w.status(), 200) << w.body();
  EXPECT_EQ(Names(w.body(), "uploaded"), (std::vector<std::string>{"notes-2.html", "archive.tar.gz", "evil.html"}));
  EXPECT_EQ(FoldersSlurp(root / "notes.html"), "<html>notes</html>");
  EXPECT_EQ(FoldersSlurp(root / "notes-2.html"), "new notes");
  EXPECT_FALSE(fs::exists(root / "x.txt"));
  EXPECT_EQ(noted, (std::vector<std::string>{root.string() + "/notes-2.html", root.string() + "/evil.html"}));
  auto again = Upload("/api/app/folders/t1/upload", {{"files", "archive.tar.gz", "gz2"}});
  EXPECT_EQ(Names(again.body(), "uploaded"), (std::vector<std::string>{"archive.tar-2.gz"}));
  auto into = Upload("/api/app/folders/t1/upload?parent=new/deeper", {{"files", "a.txt", "a"}});
  EXPECT_EQ(Names(into.body(), "uploaded"), (std::vector<std::string>{"new/deeper/a.txt"}));
  EXPECT_EQ(FoldersSlurp(root / "new" / "deeper" / "a.txt"), "a");
}

TEST_F(FoldersTest, LargeFilesArriveWhole) {
  std::string big(3 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i / 4096 % 26);
  auto w = Upload("/api/app/folders/s1/upload", {{"files", "big.bin", big}, {"files", "big.bin", big}});
  ASSERT_EQ(w.status(), 200) << w.body();
  EXPECT_EQ(FoldersSlurp(root / "big.bin"), big);
  EXPECT_EQ(FoldersSlurp(root / "big-2.bin"), big);
}

TEST_F(FoldersTest, UploadRefusals) {
  auto before = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto files = before();
  struct Case {
    std::string_view target;
    std::vector<File> files;
    int status;
    std::string_view body;
  } cases[] = {
      {"/api/app/folders/t1/upload", {{"files", "fine.html", "x"}, {"files", ".env", "y"}}, 400,
       R"({"error":"One of the files has a name Fernwick cannot use.","reason":"bad-name"})"},
      {"/api/app/folders/t1/upload?parent=../x", {{"files", "a.html", "x"}}, 400,
       R"({"error":"That folder cannot take uploads.","reason":"bad-parent"})"},
      {"/api/app/folders/t1/upload?parent=.corvanta/x", {{"files", "a.html", "x"}}, 400,
       R"({"error":"That folder cannot take uploads.","reason":"bad-parent"})"},
      {"/api/app/folders/t1/upload?parent=sub/.git/hooks", {{"files", "a.html", "x"}}, 400,
       R"({"error":"That folder cannot take uploads.","reason":"bad-parent"})"},
      {"/api/app/folders/t1/upload", {{"other", "a.html", "x"}}, 400,
       R"({"error":"Choose at least one file to upload.","reason":"no-files"})"},
      {"/api/app/folders/t1/upload?parent=link-out.html", {{"files", "a.html", "x"}}, 404,
       R"({"error":"Not Found","reason":"missing"})"},
      {"/api/app/folders/nope/upload", {{"files", "a.html", "x"}}, 404, R"({"error":"Not Found","reason":"missing"})"},
  };
  for (const Case& c : cases) {
    auto w = Upload(c.target, c.files);
    EXPECT_EQ(w.status(), c.status) << c.target;
    EXPECT_EQ(w.body(), std::string(c.body) + "\n") << c.target;
  }
  auto broken = Call("POST", "/api/app/folders/t1/upload", "--XyZ\r\nContent-Disposition: form-data; name=\"files\"",
                     "multipart/form-data; boundary=XyZ");
  EXPECT_EQ(broken.body(), "{\"error\":\"Could not read the uploaded files.\",\"reason\":\"bad-upload\"}\n");
  EXPECT_EQ(Call("POST", "/api/app/folders/t1/upload", "x", "text/plain").status(), 400);
  EXPECT_EQ(before(), files);  // nothing was written anywhere
}

TEST_F(FoldersTest, History) {
  auto w = Call("GET", "/api/app/folders/s1/history?before=c9");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.body(), "{\"entries\":[],\"next\":null,\"before\":\"c9\"}\n");
  EXPECT_EQ(Call("GET", "/api/app/folders/t1/history").status(), 404);
}

}  // namespace
}  // namespace fernwick::dashboard
