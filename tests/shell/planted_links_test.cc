// Links planted in a served folder's bookkeeping folder, or a consented
// root that keeps a bookkeeping folder of its own: whatever the folder's
// pages do, nothing outside the folder changes, each refused path is logged
// once with its path, and a folder whose data-loss protection is off shows
// so among the things that need the person.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "core/system/platform/folder_identity.h"
#include "lib/base/crypto.h"
#include "lib/base/strings.h"
#include "tests/guardroutes/todo_page.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

// Every entry below dir, links not followed: its path, kind and bytes (or
// link target), hashed in name order.
std::string TreeHash(const std::string& dir) {
  std::vector<std::string> rows;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    std::string row = fs::relative(p, dir).string();
    if (it->is_symlink()) {
      row += " -> " + fs::read_symlink(p).string();
    } else if (it->is_regular_file()) {
      row += " " + base::Sha256Hex(Slurp(p.string()));
    } else {
      row += "/";
    }
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  return base::Sha256Hex(base::Join(rows, "\n"));
}

struct PlantedFolder {
  const char* id;
  const char* name;
};
constexpr PlantedFolder kGuard{"1111111111111111", "guardcase"}, kEditor{"2222222222222222", "editorcase"},
    kStyle{"3333333333333333", "stylecase"}, kHistory{"4444444444444444", "historycase"},
    kRoot{"5555555555555555", "rootcase"};

class PlantedLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)RecordOpens(f_);
    f_.extra_env["FERNWICK_FOLDER_LOCKS"] = f_.root + "/locks";
    port_ = FreePort();
    // Each folder's link, and the places outside it that must stay as they are.
    Put("guardcase/page.html", Todos(12));
    Put("outside-guard/keep.json", "{}");
    Link("guardcase/.corvanta/guard", Home("outside-guard"));
    Put("editorcase/page.html",
        "<!doctype html>\n<html><head><title>t</title></head>\n<body>\n<script type=\"application/json\" "
        "wisp=\"live\" merge=\"blockeditor\">{\"v\":1,\"y\":{\"doc\":\"AAE=\"}}</script>\n<article "
        "data-blockeditor data-rev=\"1\"><p>hi</p></article>\n</body></html>\n");
    Put("outside-editor/page.json", "{\"kept\":true}");
    Link("editorcase/.corvanta/blockeditor-state", Home("outside-editor"));
    Put("stylecase/page.html",
        "<!doctype html><html><head><link rel=\"stylesheet\" href=\"/tailwindcss/page.css\"></head>"
        "<body><p class=\"flex\">s</p></body></html>");
    Put("stylecase/page.css", "p { color: red }");
    Link("stylecase/.corvanta/tailwindcss", "..");
    Put("historycase/page.html", "<!doctype html><html><body><p>h0</p></body></html>");
    Put("outside-history/page/old.html", "old");
    Link("historycase/.corvanta/versions", Home("outside-history"));
    Put("rootcase/index.html", "<!doctype html><html><body>r</body></html>");
    Put("sharedroot/s.html", Todos(12));
    Put("sharedroot/.corvanta/guard/s.json", "{}");
    Put("sharedroot/.corvanta/versions/s/old.html", "old");
    Link("rootcase/shared", Home("sharedroot"));
    std::string folders;
    for (const PlantedFolder& f : {kGuard, kEditor, kStyle, kHistory, kRoot}) {
      if (!folders.empty()) folders += ",";
      folders += fmt::format(R"({{"id":"{}","path":"{}","identity":"{}"}})", f.id, Home(f.name),
                             platform::DirIdentity(Home(f.name)));
    }
    f_.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{},"workspaceFolders":[{}]}})", port_, folders));
  }
  void TearDown() override {
    if (!app_) return;
    app_->CloseStdin();
    EXPECT_EQ(app_->Wait(), 0);
  }
  std::string Home(const std::string& rel) const { return f_.home + "/" + rel; }
  void Put(const std::string& rel, const std::string& body) {
    fs::create_directories(fs::path(Home(rel)).parent_path());
    std::ofstream(Home(rel)) << body;
  }
  void Link(const std::string& rel, const std::string& target) {
    fs::create_directories(fs::path(Home(rel)).parent_path());
    fs::create_symlink(target, Home(rel));
  }
  std::string HostOf(const PlantedFolder& f) const { return fmt::format("{}.fernwick.localhost:{}", f.name, port_); }
  RawAnswer Load(const PlantedFolder& f, const std::string& target) {
    return Request(port_, HostOf(f), target, "GET", "Sec-Fetch-Dest: document\r\n");
  }
  // Loads the page and saves each of bodies over it; the saves' statuses.
  std::vector<int> Saves(const PlantedFolder& f, const std::string& target, const std::vector<std::string>& bodies) {
    std::string token;
    RE2::PartialMatch(Load(f, target).body, R"re(savetoken="([0-9a-f]+)")re", &token);
    EXPECT_FALSE(token.empty()) << f.name << target;
    std::vector<int> out;
    for (const std::string& body : bodies) {
      const std::string head = fmt::format(
          "POST /_/save/{} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\nOrigin: http://{}\r\n"
          "Sec-Fetch-Site: same-origin\r\nSave-Trigger: user\r\nContent-Type: text/html; charset=utf-8\r\n"
          "Content-Length: {}\r\n\r\n",
          token, HostOf(f), HostOf(f), body.size());
      out.push_back(ParseAnswer(RawExchange(port_, head + body)).status);
    }
    return out;
  }
  int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : base::Split(app_->Stderr(), "\n")) n += base::Contains(line, text) ? 1 : 0;
    return n;
  }
  // The real path of a folder under home, as the core logs it.
  std::string Real(const std::string& rel) const { return fs::canonical(Home(rel)).string(); }

  HostFolders f_;
  std::unique_ptr<ShellApp> app_;
  int port_ = 0;
};

TEST_F(PlantedLinks, NothingOutsideChangesAndEachRefusalIsToldOnce) {
  const std::vector<std::string> outside = {"outside-guard", "outside-editor", "outside-history",
                                            "sharedroot/.corvanta"};
  std::map<std::string, std::string> before;
  for (const std::string& o : outside) before[o] = TreeHash(Home(o));
  app_ = std::make_unique<ShellApp>(f_);
  ASSERT_TRUE(app_->Boot()) << app_->ready << app_->Stderr();
  ASSERT_TRUE(Eventually([&] { return Count("Serving trusted folder " + Home(kRoot.name)) == 1; }))
      << app_->Stderr();

  // Twice each: a refusal met again is not logged again.
  for (int i = 0; i < 2; ++i) {
    // A save that destroys most of the list, its guard record refused.
    EXPECT_EQ(Saves(kGuard, "/page.html", {Todos(12), Todos(2)}), (std::vector<int>{200, 200}));
    Put("guardcase/page.html", Todos(12));
    EXPECT_EQ(Load(kEditor, "/page.html").status, 500);
    EXPECT_EQ(Request(port_, HostOf(kStyle), "/tailwindcss/page.css").status, 403);
    (void)Saves(kHistory, "/page.html", {"<!doctype html><html><body><p>h1</p></body></html>"});
    EXPECT_EQ(Saves(kRoot, "/shared/s.html", {Todos(12), Todos(2)}), (std::vector<int>{200, 200}));
    Put("sharedroot/s.html", Todos(12));
  }

  for (const std::string& o : outside) EXPECT_EQ(TreeHash(Home(o)), before[o]) << o << " changed";
  EXPECT_EQ(Slurp(Home("stylecase/page.css")), "p { color: red }");
  struct Told {
    std::string line;
  } told[] = {
      {fmt::format("Data-loss protection is off for {0}: Refusing filesystem op: '{0}/.corvanta/guard' is a symlink "
                   "or not a directory",
                   Real(kGuard.name))},
      {fmt::format("Data-loss protection is off for {0}: Refusing filesystem op: '{0}/.corvanta/blockeditor-state' is "
                   "a symlink or not a directory",
                   Real(kEditor.name))},
      {fmt::format("Data-loss protection is off for {0}: Refusing filesystem op: '{0}/.corvanta/tailwindcss' is a "
                   "symlink or not a directory",
                   Real(kStyle.name))},
      {fmt::format("Data-loss protection is off for {0}: Refusing filesystem op: '{0}/.corvanta/versions' is a "
                   "symlink or not a directory",
                   Real(kHistory.name))},
      {fmt::format("served: consented link target {} (from {}/shared)", Real("sharedroot"), Real(kRoot.name))},
  };
  // (The core's log is read as it comes: each line is waited for.)
  for (const Told& t : told) {
    EXPECT_TRUE(Eventually([&] { return Count(t.line) >= 1; })) << t.line << "\n" << app_->Stderr();
    EXPECT_EQ(Count(t.line), 1) << t.line;
  }

  // The destroying save's folder shows in Needs you.
  std::string title;
  ASSERT_TRUE(Eventually([&] {
    RawAnswer a = app_->Call("GET", "/shell/v1/snapshot");
    json::Value snap = JSON(a.body);
    if (!snap["waiting"].IsArray()) return false;
    for (const json::Value& w : snap["waiting"].array())
      if (w["subjectID"].StringOr("") == kGuard.id) title = std::string(w["title"].StringOr(""));
    return !title.empty();
  })) << app_->Call("GET", "/shell/v1/snapshot").body;
  EXPECT_EQ(title, "Data-loss protection is off for guardcase: .corvanta/guard is a link or not a folder");
}

}  // namespace
}  // namespace fernwick::testing
