// The save road against the running program: a page opened from the
// command line saves through its site, races another copy, recognises its
// own receipt, lists, reads and restores its versions, and reports unsaved
// edits.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

const std::string kFirst = "<!DOCTYPE html><html><head><title>t</title></head><body><ul><li>a</li></ul></body></html>";

std::string Page(const std::string& items) {
  return "<!DOCTYPE html><html><head><title>t</title></head><body><ul>" + items + "</ul></body></html>";
}

json::Value JSON(const RawAnswer& a) {
  auto v = json::Read(a.body);
  EXPECT_TRUE(v) << a.body;
  return v ? *v : json::Value();
}

std::string Member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.IsObject() ? v.object().Find(key) : nullptr;
  return m && m->IsString() ? m->string() : "";
}

class SaveRoad : public OpenedPage {};

TEST_F(SaveRoad, SavesRacesReceiptsAndMissingFiles) {
  Start(kFirst);
  // The page saves with the tag it was served with.
  const std::string second = Page("<li>a</li><li>b</li>");
  RawAnswer saved = Save(second, "If-Match: " + etag + "\r\nSave-ID: tab-1\r\n");
  ASSERT_EQ(saved.status, 200) << saved.body;
  json::Value ok = JSON(saved);
  const std::string tag1 = Member(ok, "etag");
  EXPECT_EQ(Member(ok, "msg"), "Saved");
  EXPECT_EQ(Member(ok, "saveId"), "tab-1");
  EXPECT_EQ(OnDisk(), second);

  // A second copy loaded at the first tag loses the race and learns who won.
  RawAnswer lost = Save(Page("<li>c</li>"), "If-Match: " + etag + "\r\nSave-ID: tab-2\r\n");
  EXPECT_EQ(lost.status, 412);
  EXPECT_EQ(lost.body, "{\"changedBy\":\"another-tab\",\"code\":\"conflict\",\"etag\":\"" + tag1 +
                           "\",\"msg\":\"page.html changed since you last loaded it. Your version was not saved.\","
                           "\"msgType\":\"error\",\"ok\":false,\"saveId\":\"tab-1\"}\n");
  // The first copy retrying its save recognises its own receipt.
  RawAnswer retry = Save(second, "If-Match: " + etag + "\r\nSave-ID: tab-1\r\n");
  EXPECT_EQ(retry.status, 412);
  EXPECT_EQ(Member(JSON(retry), "saveId"), "tab-1");
  EXPECT_EQ(OnDisk(), second);

  // Limits and types of the body.
  EXPECT_EQ(Save("").status, 400);
  EXPECT_EQ(Save(second, "Content-Type: application/json\r\n").status, 415);
  RawAnswer json_big = Save(std::string(52428801, ' '), "Content-Type: application/json\r\n");
  EXPECT_EQ(json_big.status, 413);
  EXPECT_EQ(Member(JSON(json_big), "code"), "too-large");

  // The page's meta reports the receipt of the bytes on disk.
  RawAnswer meta = Get("/_/meta/" + token);
  ASSERT_EQ(meta.status, 200);
  EXPECT_NE(meta.body.find("\"saveId\":\"tab-1\""), std::string::npos) << meta.body;
  EXPECT_NE(meta.body.find("\"etag\":\"" + tag1 + "\""), std::string::npos);

  // A deleted file is moved-or-deleted; a link into a hidden folder is not found.
  ASSERT_EQ(::unlink(doc.c_str()), 0);
  RawAnswer gone = Save(second);
  EXPECT_EQ(gone.status, 409);
  EXPECT_EQ(Member(JSON(gone), "code"), "moved-or-deleted");
  std::filesystem::create_directories(f.home + "/.private");
  std::ofstream(f.home + "/.private/x.html") << "<html>private</html>";
  ASSERT_EQ(::symlink((f.home + "/.private/x.html").c_str(), doc.c_str()), 0);
  RawAnswer refused = Save(second);
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(Member(JSON(refused), "code"), "not-found");
}

// A program that opened the page before it was saved keeps reading the
// bytes it opened however many saves follow, while each save's file is the
// page; the files saves keep beside the page are gone after a clean stop.
TEST_F(SaveRoad, AReaderOfThePageKeepsItsBytesAndAStopLeavesNoSaveFile) {
  Start(kFirst);
  const int fd = ::open(doc.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto save_files = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(doc).parent_path()))
      n += e.path().filename().string().starts_with(".fernwick-save-");
    return n;
  };
  std::string tag = etag;
  for (int i = 0; i < 4; ++i) {
    const std::string page = Page("<li>" + std::to_string(i) + "</li>");
    RawAnswer a = Save(page, "If-Match: " + tag + "\r\n");
    ASSERT_EQ(a.status, 200) << a.body;
    tag = Member(JSON(a), "etag");
    EXPECT_EQ(OnDisk(), page);
    std::string seen(kFirst.size() + 1, '\0');
    seen.resize(static_cast<size_t>(std::max<ssize_t>(0, ::pread(fd, seen.data(), seen.size(), 0))));
    EXPECT_EQ(seen, kFirst) << "after save " << i;
    EXPECT_LE(save_files(), 1u) << "after save " << i;
  }
  ::close(fd);
  RestartHost([&] { EXPECT_EQ(save_files(), 0u); });
  EXPECT_EQ(OnDisk(), Page("<li>3</li>"));
}

TEST_F(SaveRoad, VersionsAreListedReadAndRestored) {
  Start(kFirst);
  const std::string second = Page("<li>a</li><li>b</li>");
  ASSERT_EQ(Save(second, "If-Match: " + etag + "\r\n").status, 200);
  RawAnswer list = Get("/_/versions/" + token);
  ASSERT_EQ(list.status, 200) << list.body;
  json::Value lv = JSON(list);
  const json::Value* versions = lv.object().Find("versions");
  ASSERT_TRUE(versions && versions->IsArray());
  ASSERT_EQ(versions->array().size(), 2u) << list.body;  // the first-open snapshot, then the save
  const std::string oldest = Member(versions->array()[1], "name");
  RawAnswer read = Get("/_/version/" + token + "/" + oldest);
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.body, kFirst);

  RawAnswer restored = Post("/_/restore/" + token + "/" + oldest, "");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.body, "{\"msg\":\"Restored " + oldest + "\",\"msgType\":\"success\",\"ok\":true}\n");
  EXPECT_EQ(OnDisk(), kFirst);
  // The replaced page is kept and pinned as the safety copy.
  json::Value after = JSON(Get("/_/versions/" + token));
  bool pinned_second = false;
  for (const auto& e : after.object().Find("versions")->array()) {
    const json::Value* pinned = e.object().Find("pinned");
    if (pinned && pinned->IsBool() && pinned->bool_value() &&
        Get("/_/version/" + token + "/" + Member(e, "name")).body == second)
      pinned_second = true;
  }
  EXPECT_TRUE(pinned_second) << *json::Write(after);
  // A page still holding the tag of the restored-over bytes gets the conflict.
  const std::string stale = Member(JSON(Get("/_/meta/" + token)), "path");
  EXPECT_EQ(stale, "notes/page.html");
  EXPECT_EQ(Save(Page("<li>z</li>"), "If-Match: " + etag + "x\r\n").status, 412);

  // Page-state and unsaved reports.
  EXPECT_EQ(Get("/_/blockeditor-state/" + token).status, 428);
  EXPECT_EQ(Post("/_/unsaved/" + token, R"({"tab":"t1","seq":1,"unsaved":true})").status, 204);
  EXPECT_EQ(Post("/_/unsaved/" + token, R"({"tab":"t1","seq":0,"unsaved":true})").status, 400);
}

// The data-loss guard behind the running program's save road.
TEST_F(SaveRoad, SaveThatDropsMostOfAListRaisesAGuardEvent) {
  const std::string rules =
      R"(<script type="application/json" data-rules-name="api" data-rules-version="1">)"
      R"({"todos": ["#todos li", {"id": "@data-id", "text": "."}]}</script>)";
  auto page = [&](int n) {
    std::string items;
    for (int i = 1; i <= n; ++i) items += "<li data-id=\"" + std::to_string(i) + "\">todo " + std::to_string(i) + "</li>";
    return "<!DOCTYPE html><html><head><title>t</title>" + rules + "</head><body><ul id=\"todos\">" + items +
           "</ul></body></html>";
  };
  Start(page(12));
  ASSERT_EQ(Save(page(12), "Save-Trigger: user\r\n").status, 200);
  ASSERT_EQ(Save(page(2), "Save-Trigger: user\r\n").status, 200);
  // The guard works on its own queue: wait for its files in the page's
  // history (the recover copy is written just before the state names it).
  std::string state, recover, text;
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (int i = 0; i < 200 && (recover.empty() || text.find("\"pending\"") == std::string::npos); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& e : std::filesystem::recursive_directory_iterator(f.config_dir + "/versions")) {
      if (e.path().filename() == "data-guard.json") state = e.path().string();
      if (e.path().filename() == "data-guard.recover.html") recover = e.path().string();
    }
    if (!state.empty()) text = read(state);
  }
  ASSERT_FALSE(state.empty());
  ASSERT_FALSE(recover.empty());
  EXPECT_EQ(std::filesystem::path(state).parent_path(), std::filesystem::path(recover).parent_path());
  EXPECT_NE(text.find("\"pending\""), std::string::npos) << text;
  std::ifstream rin(recover);
  std::string copy((std::istreambuf_iterator<char>(rin)), std::istreambuf_iterator<char>());
  EXPECT_NE(copy.find("todo 12"), std::string::npos);
}

}  // namespace
}  // namespace fernwick::testing
