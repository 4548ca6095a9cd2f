// The page save route and the save road, through real requests to a mounted
// site: every answer of the route, the versions each save keeps, and what
// the other open copies and the hooks hear.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "core/pages/tabs/live_recorder.h"
#include "core/pages/server/mounted_site.h"
#include "core/shared/entity_tag/etag.h"
#include "core/carried/page_runtime/releases.h"
#include "core/carried/page_runtime/runtime_url.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::server {
namespace {

using testing::Headers;
using testing::MountedSite;
using testing::RawResponse;

const std::string kStored = "<!DOCTYPE html><html><body><p>one</p></body></html>";
const std::string kNext = "<!DOCTYPE html><html><body><p>two</p></body></html>";

class SaveRoute : public MountedSite {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    MountedSite::SetUp();
    live = std::make_shared<testing::LiveRecorder>();
    srv->SetLiveNotices(live);
  }
  RawResponse Save(const session::File& doc, const std::string& body, Headers headers = {}) {
    headers.insert(headers.begin(), {"Sec-Fetch-Site", "same-origin"});
    headers.insert(headers.begin(), {"Host", host});
    return testing::RawRequest(port, "POST", "/_/save/" + doc.Token(), headers, body);
  }

  std::shared_ptr<testing::LiveRecorder> live;
};

TEST_F(SaveRoute, SavedPageKeepsTheReplacedBytesAndTellsTheOtherCopies) {
  std::vector<std::string> hooks;
  std::mutex hooks_mu;
  Hooks both;
  both.BeforeWrite = [&](const std::string&, std::string_view b) {
    std::lock_guard l(hooks_mu);
    hooks.push_back("before " + std::string(b));
  };
  both.Saved = [&](const std::string&, std::string_view b) {
    std::lock_guard l(hooks_mu);
    hooks.push_back("saved " + std::string(b));
  };
  srv->SetHooks(std::move(both));
  auto doc = Open("notes/plan.html", kStored);
  // The page sends its serving marks and a banner back; they are not written.
  std::string sent = "<!DOCTYPE html><html savetoken=\"" + doc->Token() + "\" documentetag=\"" + Tag(kStored) +
                     "\"><body><!--fernwick-banner--><div>b</div><!--/fernwick-banner--><p>two</p></body></html>";
  RawResponse r = Save(*doc, sent, {{"If-Match", Tag(kStored)}, {"Save-ID", "s1"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"etag\":\"" + Tag(kNext) + "\",\"msg\":\"Saved\",\"msgType\":\"success\",\"ok\":true,\"saveId\":\"s1\"}\n");
  EXPECT_EQ(r.headers["cache-control"], "no-store");
  EXPECT_EQ(r.headers["content-type"], "application/json");
  EXPECT_EQ(*base::ReadFile(doc->Path()), kNext);
  // First save of a page without history: the stored bytes, then the new ones.
  EXPECT_EQ(VersionBytes(*doc), (std::vector<std::string>{kNext, kStored}));
  EXPECT_EQ(live->Events(), (std::vector<std::string>{"accept", "stored save s1"}));
  EXPECT_EQ(hooks, (std::vector<std::string>{"before " + kNext, "saved " + kNext}));
  // The same bytes again are written and answered, and add no version.
  RawResponse again = Save(*doc, kNext);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(VersionBytes(*doc).size(), 2u);
}

// A block-editor page's tag is kept as the page state of the bytes written
// (the file holds the page without it). The answer may come before the
// record is settled; the record prepared for the write answers for the new
// bytes from the start, and once the publication ran the replaced bytes have
// none left.
TEST_F(SaveRoute, ABlockEditorPageKeepsItsTagAsThePageStateOfTheWrittenBytes) {
  auto article = [](int rev) {
    return "<!DOCTYPE html><html><body><article data-blockeditor data-rev=\"" + std::to_string(rev) + "\"><p>" +
           std::to_string(rev) + "</p></article>";
  };
  auto tag = [](char c) {
    return "<script type=\"application/json\" wisp=\"live\" merge=\"blockeditor\">{\"v\":1,\"y\":{\"e\":\"" +
           std::string(12, c) + "\"}}</script>";
  };
  auto with_tag = [&](int rev, char c) { return article(rev) + tag(c) + "</body></html>"; };
  auto doc = Open("notes/editor.html", article(1) + "</body></html>");
  const std::string path = doc->Path();
  std::string replaced;
  for (auto [rev, c] : {std::pair{2, 'A'}, std::pair{3, 'B'}, std::pair{4, 'C'}}) {
    SCOPED_TRACE(rev);
    ASSERT_EQ(Save(*doc, with_tag(rev, c)).status, 200);
    const std::string on_disk = *base::ReadFile(path);
    EXPECT_EQ(on_disk.find("merge="), std::string::npos);
    const std::string key = versions::Key(path, on_disk);
    auto rec = store->PageStateFor(key, path, versions::Hash(on_disk));
    ASSERT_TRUE(rec && *rec);
    EXPECT_EQ((*rec)->tag, tag(c));
    doc->WaitPublications();
    rec = store->PageStateFor(key, path, versions::Hash(on_disk));
    ASSERT_TRUE(rec && *rec);
    EXPECT_EQ((*rec)->tag, tag(c));
    if (!replaced.empty()) {
      auto old = store->PageStateFor(key, path, versions::Hash(replaced));
      ASSERT_TRUE(old);
      EXPECT_FALSE(old->has_value());
    }
    auto folder = store->ExistingFolder(key, path);
    ASSERT_TRUE(folder);
    const std::string file = *base::ReadFile(*folder + "/blockeditor-state.json");
    EXPECT_EQ(file.find("\"candidate\""), std::string::npos) << file;
    EXPECT_EQ(VersionBytes(*doc).front(), on_disk);
    replaced = on_disk;
  }
}

// The page state of the bytes to write is stored before they replace the
// page: where it cannot be, the save is refused and the page stays as it was.
TEST_F(SaveRoute, ABlockEditorSaveWhosePageStateCannotBeStoredReplacesNothing) {
  auto page = [](int rev) {
    return "<!DOCTYPE html><html><body><article data-blockeditor data-rev=\"" + std::to_string(rev) + "\"><p>" +
           std::to_string(rev) +
           "</p></article><script type=\"application/json\" wisp=\"live\" merge=\"blockeditor\">"
           "{\"v\":1,\"y\":{\"e\":\"AAAA\"}}</script></body></html>";
  };
  auto doc = Open("notes/editor.html", "<!DOCTYPE html><html><body><article data-blockeditor></article></body></html>");
  const std::string path = doc->Path();
  ASSERT_EQ(Save(*doc, page(2)).status, 200);
  doc->WaitPublications();
  const std::string before = *base::ReadFile(path);
  const size_t versions = VersionBytes(*doc).size();
  auto folder = store->ExistingFolder(versions::Key(path, before), path);
  ASSERT_TRUE(folder);
  // (A folder where the record's file goes: it cannot be replaced.)
  const std::string state = *folder + "/blockeditor-state.json";
  ASSERT_TRUE(base::RemoveAll(state));
  ASSERT_TRUE(base::MkdirAll(state + "/in-the-way", 0755));
  EXPECT_EQ(Save(*doc, page(3)).status, 500);
  doc->WaitPublications();
  EXPECT_EQ(*base::ReadFile(path), before);
  EXPECT_EQ(VersionBytes(*doc).size(), versions);
  for (const auto& e : std::filesystem::directory_iterator(base::filepath::Dir(path)))
    EXPECT_EQ(e.path().filename().string().find(".fernwick-save-"), std::string::npos) << e.path();
}

// A save keeps the file it swapped out beside the page, to write the next
// save into, but not in a folder that another service keeps in step (it
// would carry the file elsewhere at every save); the server's stop removes
// what it kept.
TEST_F(SaveRoute, TheFileASaveSwapsOutIsKeptOutsideSyncedFoldersUntilTheStop) {
  struct Case {
    const char* rel;
    size_t kept;
  };
  const Case cases[] = {
      {"notes/plan.html", 1},
      {"Dropbox/notes/plan.html", 0},
      {"Nextcloud/plan.html", 0},
  };
  auto save_files = [](const std::string& dir) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      n += e.path().filename().string().starts_with(".fernwick-save-");
    return n;
  };
  std::vector<std::string> dirs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    auto doc = Open(c.rel, kStored);
    ASSERT_TRUE(doc);
    for (const std::string& page : {kNext, std::string(kStored)}) {
      ASSERT_EQ(Save(*doc, page).status, 200);
      EXPECT_EQ(*base::ReadFile(doc->Path()), page);
      EXPECT_EQ(save_files(base::filepath::Dir(doc->Path())), c.kept);
    }
    dirs.push_back(base::filepath::Dir(doc->Path()));
  }
  ASSERT_TRUE(srv->Close());
  for (const std::string& dir : dirs) EXPECT_EQ(save_files(dir), 0u) << dir;
}

TEST_F(SaveRoute, ReplacedBytesMissingFromTheHistoryAreKeptBeforeTheWrite) {
  // The history's newest version is not what the file holds (a publication
  // cut short by a crash, or a change made outside) and the page was never
  // served: the stored bytes are still kept before they are replaced.
  auto doc = Open("notes/plan.html", kStored);
  const std::string key = versions::Key(doc->Path(), kStored);
  ASSERT_TRUE(store->Backup(key, doc->Path(), "<html><body>older</body></html>"));
  ASSERT_EQ(Save(*doc, kNext).status, 200);
  EXPECT_EQ(VersionBytes(*doc), (std::vector<std::string>{kNext, kStored, "<html><body>older</body></html>"}));
  // Once the history holds the written bytes, the next save keeps nothing twice.
  const std::string third = "<!DOCTYPE html><html><body><p>three</p></body></html>";
  ASSERT_EQ(Save(*doc, third).status, 200);
  EXPECT_EQ(VersionBytes(*doc).size(), 4u);
}

TEST_F(SaveRoute, BytesChangedOutsideAfterASaveAreHashedAndKeptAnew) {
  // The road remembers the bytes it wrote last; bytes of the same size that
  // an outside writer put in their place are judged and kept as themselves.
  auto doc = Open("notes/plan.html", kStored);
  ASSERT_EQ(Save(*doc, kNext, {{"If-Match", Tag(kStored)}}).status, 200);
  doc->WaitPublications();
  const std::string outside = "<!DOCTYPE html><html><body><p>TWO</p></body></html>";
  ASSERT_EQ(outside.size(), kNext.size());
  ASSERT_TRUE(base::WriteFile(doc->Path(), outside));
  // The condition is judged against the outside bytes, not the remembered ones.
  EXPECT_EQ(Save(*doc, kStored, {{"If-Match", Tag(kNext)}}).status, 412);
  RawResponse r = Save(*doc, kStored, {{"If-Match", Tag(outside)}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(base::Contains(r.body, "\"etag\":\"" + Tag(kStored) + "\""));
  EXPECT_EQ(VersionBytes(*doc), (std::vector<std::string>{kStored, outside, kNext, kStored}));
  // Saves of the remembered bytes answer their own tag and keep nothing twice.
  const std::string third = "<!DOCTYPE html><html><body><p>three</p></body></html>";
  r = Save(*doc, third, {{"If-Match", Tag(kStored)}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(base::Contains(r.body, "\"etag\":\"" + Tag(third) + "\""));
  EXPECT_EQ(VersionBytes(*doc).size(), 5u);
}

TEST_F(SaveRoute, OutsideChangesOfTheSameSizeAreSeenHoweverTheyAreMade) {
  // The road takes the file as its last write left it without reading it
  // again; a change made outside after that write, keeping the size, must
  // still be judged and kept as itself.
  const std::string outside = "<!DOCTYPE html><html><body><p>TWO</p></body></html>";
  ASSERT_EQ(outside.size(), kNext.size());
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
  };
  auto write_in_place = [&outside](const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, outside.data(), outside.size(), 0), static_cast<ssize_t>(outside.size()));
    ::close(fd);
  };
  const Case cases[] = {
      {"written in place", write_in_place},
      {"written in place, its modification time set back", [&](const std::string& path) {
         struct stat before;
         ASSERT_EQ(::stat(path.c_str(), &before), 0);
         write_in_place(path);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       }},
      {"replaced by a file with its times", [&](const std::string& path) {
         struct stat before;
         ASSERT_EQ(::stat(path.c_str(), &before), 0);
         const std::string other = path + ".other";
         ASSERT_TRUE(base::WriteFile(other, outside));
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
         ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto doc = Open("notes/plan" + std::to_string(n++) + ".html", kStored);
    ASSERT_EQ(Save(*doc, kNext, {{"If-Match", Tag(kStored)}}).status, 200) << c.what;
    doc->WaitPublications();
    c.change(doc->Path());
    EXPECT_EQ(Save(*doc, kStored, {{"If-Match", Tag(kNext)}}).status, 412) << c.what;
    RawResponse r = Save(*doc, kStored);
    ASSERT_EQ(r.status, 200) << c.what << ": " << r.body;
    EXPECT_EQ(VersionBytes(*doc), (std::vector<std::string>{kStored, outside, kNext, kStored})) << c.what;
  }
}

TEST_F(SaveRoute, APageReplacedByANamedPipeIsRefusedWithoutWaiting) {
  // Nothing ever writes into the pipe: opening it for reading the usual way
  // would hold the request and the document's lock for good.
  auto doc = Open("notes/plan.html", kStored);
  ASSERT_EQ(::unlink(doc->Path().c_str()), 0);
  ASSERT_EQ(::mkfifo(doc->Path().c_str(), 0600), 0);
  EXPECT_EQ(Save(*doc, kNext).status, 404);
  EXPECT_EQ(Send("GET", "/notes/plan.html", {{"Sec-Fetch-Dest", "document"}}).status, 404);
  struct stat st;
  ASSERT_EQ(::lstat(doc->Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left as it is
}

TEST_F(SaveRoute, FirstSaveOfAMintedPageEndsItsProvisionalHistory) {
  auto doc = Open("notes/plan.fernwick", kStored);
  RawResponse served = Send("GET", "/notes/plan.fernwick", {{"Sec-Fetch-Dest", "document"}});
  ASSERT_EQ(served.status, 200);
  const std::string key = doc->HistoryKey();
  ASSERT_TRUE(key.starts_with("id:")) << key;
  EXPECT_TRUE(store->Provisional(key, doc->Path()));
  ASSERT_EQ(Save(*doc, served.body).status, 200);
  EXPECT_FALSE(store->Provisional(key, doc->Path()));
  // The page id the served copy carried is written into the file.
  EXPECT_TRUE(base::Contains(*base::ReadFile(doc->Path()), "documentid=\"" + key.substr(3) + "\""));
}

TEST_F(SaveRoute, BodyLimitsTypesAndSaveIDs) {
  auto doc = Open("notes/plan.html", kStored);
  const std::string head = "<html><body>", tail = "</body></html>";
  std::string exact = head + std::string(kMaxSaveBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(exact.size(), 52428800u);
  EXPECT_EQ(Save(*doc, exact).status, 200);
  RawResponse over = Save(*doc, exact + " ");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body,
            "{\"code\":\"too-large\",\"error\":\"body too large (max 50MB)\",\"msg\":\"body too large (max 50MB)\","
            "\"ok\":false}\n");
  EXPECT_EQ(Save(*doc, std::string(60 << 20, ' '), {{"Content-Type", "application/json"}}).status, 413);
  RawResponse empty = Save(*doc, "");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body, "{\"error\":\"empty body\",\"msg\":\"empty body\",\"ok\":false}\n");
  for (const char* type : {"application/json; charset=utf-8", "application/ld+json"}) {
    RawResponse json = Save(*doc, kNext, {{"Content-Type", type}});
    EXPECT_EQ(json.status, 415) << type;
    EXPECT_EQ(json.body,
              "{\"code\":\"unsupported-type\",\"msg\":\"/_/save takes the document as text, not JSON.\","
              "\"msgType\":\"error\",\"ok\":false}\n");
  }
  RawResponse not_html = Save(*doc, "just text");
  EXPECT_EQ(not_html.status, 400);
  EXPECT_TRUE(base::Contains(not_html.body, "body is not an HTML document"));

  const std::string id128(128, 'a'), id129(129, 'b');
  RawResponse kept = Save(*doc, kStored, {{"Save-ID", id128}});
  EXPECT_TRUE(base::Contains(kept.body, "\"saveId\":\"" + id128 + "\""));
  RawResponse dropped = Save(*doc, kNext, {{"Save-ID", id129}});
  EXPECT_EQ(dropped.status, 200);
  EXPECT_FALSE(base::Contains(dropped.body, "saveId"));
  // The long id was not stored as a receipt either.
  RawResponse conflict = Save(*doc, kStored, {{"If-Match", Tag(kStored)}});
  EXPECT_EQ(conflict.status, 412);
  EXPECT_FALSE(base::Contains(conflict.body, "saveId"));
}

// The stored page's notice names the save and the saving tab's stream, as
// the save's headers gave them; a malformed stream name is none.
TEST_F(SaveRoute, TheStoredPageNamesTheSaveAndItsTabsStream) {
  auto doc = Open("notes/plan.html", kStored);
  struct Case {
    Headers headers;
    std::string event;
  };
  const std::vector<Case> cases = {
      {{{"Save-ID", "s1"}, {"Save-Stream", "tab-a"}}, "stored save s1 stream tab-a"},
      {{{"Save-ID", "s2"}}, "stored save s2"},
      {{{"Save-Stream", "tab-a"}}, "stored stream tab-a"},
      {{{"Save-ID", "s3"}, {"Save-Stream", "tab a"}}, "stored save s3"},
      {{{"Save-ID", "s4"}, {"Save-Stream", std::string(129, 'x')}}, "stored save s4"},
      {{}, "stored"},
  };
  std::string body = kNext;
  for (const Case& c : cases) {
    body.insert(body.find("</p>"), "x");
    ASSERT_EQ(Save(*doc, body, c.headers).status, 200) << c.event;
    EXPECT_EQ(live->Events().back(), c.event);
  }
}

TEST_F(SaveRoute, ConditionsAndRacingCopies) {
  auto doc = Open("notes/plan.html", kStored);
  // An empty condition matches nothing; "*" matches any stored page.
  RawResponse empty = Save(*doc, kNext, {{"If-Match", ""}});
  EXPECT_EQ(empty.status, 412);
  EXPECT_EQ(empty.body, "{\"code\":\"conflict\",\"etag\":\"" + Tag(kStored) +
                            "\",\"msg\":\"plan.html changed since you last loaded it. Your version was not saved.\","
                            "\"msgType\":\"error\",\"ok\":false}\n");
  EXPECT_EQ(empty.headers["cache-control"], "no-store");
  EXPECT_EQ(Save(*doc, kNext, {{"If-Match", "*"}}).status, 200);

  // Two copies loaded at the same tag: the first wins, the second hears who.
  const std::string a = Tag(kNext);
  const std::string third = "<html><body>three</body></html>";
  ASSERT_EQ(Save(*doc, third, {{"If-Match", a}, {"Save-ID", "tab-1"}}).status, 200);
  RawResponse lost = Save(*doc, "<html><body>four</body></html>", {{"If-Match", "\"" + a + "\""}, {"Save-ID", "tab-2"}});
  EXPECT_EQ(lost.status, 412);
  EXPECT_EQ(lost.body, "{\"changedBy\":\"another-tab\",\"code\":\"conflict\",\"etag\":\"" + Tag(third) +
                           "\",\"msg\":\"plan.html changed since you last loaded it. Your version was not saved.\","
                           "\"msgType\":\"error\",\"ok\":false,\"saveId\":\"tab-1\"}\n");
  // A retry of the first save whose answer was lost recognises its receipt.
  RawResponse retry = Save(*doc, third, {{"If-Match", a}, {"Save-ID", "tab-1"}});
  EXPECT_EQ(retry.status, 412);
  EXPECT_TRUE(base::Contains(retry.body, "\"saveId\":\"tab-1\""));
  EXPECT_TRUE(base::Contains(retry.body, "\"etag\":\"" + Tag(third) + "\""));
  EXPECT_EQ(*base::ReadFile(doc->Path()), third);
  // Another program writes the file: no attribution, and a plain save is
  // written with the warning after the outside bytes were kept.
  const std::string outside = "<html><body>outside</body></html>";
  ASSERT_TRUE(base::WriteFile(doc->Path(), outside));
  RawResponse unknown = Save(*doc, kNext, {{"If-Match", Tag(third)}});
  EXPECT_EQ(unknown.status, 412);
  EXPECT_FALSE(base::Contains(unknown.body, "changedBy"));
  std::vector<std::string> external;
  Hooks hooks;
  hooks.ExternalWrite = [&](const std::string&, std::string_view b) { external.emplace_back(b); };
  srv->SetHooks(std::move(hooks));
  RawResponse warned = Save(*doc, kNext);
  EXPECT_EQ(warned.status, 200);
  EXPECT_TRUE(base::Contains(warned.body,
                             "\"msg\":\"plan.html had been changed outside this tab. Your version was saved; the "
                             "previous one is in Backups.\",\"msgType\":\"warning\""));
  EXPECT_EQ(external, std::vector<std::string>{outside});
  auto versions = VersionBytes(*doc);
  ASSERT_GE(versions.size(), 2u);
  EXPECT_EQ(versions[0], kNext);
  EXPECT_EQ(versions[1], outside);
}

TEST_F(SaveRoute, MissingMovedAndRefusedFiles) {
  auto doc = Open("notes/plan.html", kStored);
  ASSERT_EQ(::unlink(doc->Path().c_str()), 0);
  RawResponse gone = Save(*doc, kNext);
  EXPECT_EQ(gone.status, 409);
  EXPECT_EQ(gone.body,
            "{\"code\":\"moved-or-deleted\",\"msg\":\"This file has been moved or deleted. Please refresh the "
            "page.\",\"msgType\":\"error\"}\n");
  // Replaced by a link into a hidden folder: refused as not found.
  home.Write(".secret/keys.html", "<html>secret</html>");
  ASSERT_EQ(::symlink(home.At(".secret/keys.html").c_str(), doc->Path().c_str()), 0);
  RawResponse refused = Save(*doc, kNext);
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body, "{\"code\":\"not-found\",\"error\":\"not found\",\"msg\":\"not found\",\"ok\":false}\n");
  EXPECT_EQ(*base::ReadFile(home.At(".secret/keys.html")), "<html>secret</html>");
  // A document marked moved is refused the same way as a missing one.
  auto moved = Open("notes/b.html", kStored);
  moved->MarkMoved();
  EXPECT_EQ(Save(*moved, kNext).status, 409);
  // An unknown token.
  EXPECT_EQ(testing::RawRequest(port, "POST", "/_/save/nope", {{"Host", host}, {"Sec-Fetch-Site", "same-origin"}}, kNext)
                .status,
            401);
}

TEST_F(SaveRoute, FormatsFloorsAndOrderedPages) {
  auto doc = Open("notes/plan.html", kStored);
  RawResponse old = Save(*doc, "<html><body><script type=\"application/json\" wisp=\"live\" merge=\"page\">{\"v\":1}"
                               "</script></body></html>");
  EXPECT_EQ(old.status, 409);
  EXPECT_TRUE(base::Contains(old.body, "\"code\":\"blockeditor-old-format\""));
  EXPECT_TRUE(base::Contains(old.body, "\"reason\":\"blockeditor-old-format\""));
  EXPECT_FALSE(base::Contains(old.body, "minimum"));

  const std::string floored =
      "<html><head><meta name=\"wisp-blockeditor-format\" content=\"3\"></head><body>x</body></html>";
  ASSERT_TRUE(base::WriteFile(doc->Path(), floored));
  RawResponse below = Save(*doc, kNext, {{"X-Wisp-Blockeditor-Format", "2"}});
  EXPECT_EQ(below.status, 409);
  EXPECT_EQ(below.body,
            "{\"code\":\"blockeditor-format-upgrade-required\",\"error\":\"This document uses a newer page format; "
            "update the editor to keep writing\",\"minimum\":3,\"msg\":\"This document uses a newer page format; "
            "update the editor to keep writing\",\"ok\":false,\"reason\":\"blockeditor-format-upgrade-required\"}\n");
  ASSERT_EQ(Save(*doc, kNext, {{"X-Wisp-Blockeditor-Format", "3"}}).status, 200);
  EXPECT_TRUE(base::Contains(*base::ReadFile(doc->Path()), "content=\"3\""));  // the floor stays

  // An ordered page takes only an exact condition and the next commit.
  auto record = [](std::string_view body) {
    return "<html><body><div sheet-workbook><script type=\"application/json\" sheet-commit=\"\">" +
           std::string(body) + "</script></div></body></html>";
  };
  const std::string ordered = record(R"({"v":2,"doc":"d1","gen":"1.00000001","epoch":1,"commit":"c1"})");
  ASSERT_TRUE(base::WriteFile(doc->Path(), ordered));
  RawResponse any = Save(*doc, ordered, {{"If-Match", "*"}});
  EXPECT_EQ(any.status, 428);
  EXPECT_EQ(any.headers["etag"], Tag(ordered));
  EXPECT_EQ(any.body,
            "{\"code\":\"if-match-required\",\"msg\":\"This sheet is open in more than one window. Reload it, then "
            "save again.\",\"msgType\":\"error\",\"ok\":false}\n");
  const std::string wrong = record(R"({"v":2,"doc":"d1","gen":"1.00000001","epoch":1,"commit":"c3","parent":"c2"})");
  EXPECT_EQ(Save(*doc, wrong, {{"If-Match", Tag(ordered)}}).status, 409);
  EXPECT_EQ(Save(*doc, kNext, {{"If-Match", Tag(ordered)}}).status, 409);  // the record removed
  const std::string next = record(R"({"v":2,"doc":"d1","gen":"1.00000001","epoch":1,"commit":"c2","parent":"c1"})");
  EXPECT_EQ(Save(*doc, next, {{"If-Match", Tag(ordered)}}).status, 200);
}

TEST_F(SaveRoute, HiddenRecalculationSavesNeedAnExactCondition) {
  class Runner : public RecalcRunner {
   public:
    base::Status Recalculate(const base::Context&, const std::string&, const std::string&) override { return {}; }
  };
  class Waits : public RecalcWaits {
   public:
    bool Matching(const std::string&, std::string_view etag) override { return etag == want; }
    void SaveFinished(const std::string&, std::string_view etag, bool success, bool hidden) override {
      told.push_back(fmt::format("{} {} {}", etag, success, hidden));
    }
    std::string want;
    std::vector<std::string> told;
  };
  srv->SetRecalcRunner(std::make_shared<Runner>());
  auto waits = std::make_shared<Waits>();
  srv->SetRecalcWaits(waits);
  auto doc = Open("notes/plan.html", kStored);
  const Headers hidden = {{"Wisp-Recalc-Source", "hidden"}};
  for (const char* cond : {"", "*", "a, b"}) {
    Headers h = hidden;
    if (*cond) h.push_back({"If-Match", cond});
    RawResponse r = Save(*doc, kNext, h);
    EXPECT_EQ(r.status, 428) << cond;
    EXPECT_EQ(r.body,
              "{\"code\":\"if-match-required\",\"msg\":\"hidden recalculation save requires an exact If-Match "
              "header\",\"msgType\":\"error\",\"ok\":false}\n");
  }
  waits->want = Tag(kStored);
  Headers h = hidden;
  h.push_back({"If-Match", Tag(kStored)});
  ASSERT_EQ(Save(*doc, kNext, h).status, 200);
  EXPECT_EQ(waits->told, std::vector<std::string>{Tag(kStored) + " true true"});
  EXPECT_EQ(live->Events(), (std::vector<std::string>{"accept", "external: plan.html was recalculated"}));
}

// A page using the carried runtime by its hosted (rolling) address.
std::string RuntimePage(std::string_view base, std::string_view text) {
  return "<!DOCTYPE html><html><head><script src=\"" + std::string(base) + "wisp.js\"></script></head><body>" +
         std::string(text) + "</body></html>";
}
std::string Hosted() {
  const std::string v = wispruntime::Builtin().selected;
  return "https://" + std::string(wispruntime::kHostedHost) + "/v" + v.substr(0, v.find('.')) + "/";
}

TEST_F(SaveRoute, RuntimeAddressesAreStoredHostedAndSentToTabsLocal) {
  Hooks hooks;
  hooks.RelayBlockedDocument = [](const std::string&) { return true; };
  srv->SetHooks(std::move(hooks));
  const std::string stored = RuntimePage(Hosted(), "one");
  auto doc = Open("notes/plan.html", stored);
  // The page is served with the site's local copy of the runtime.
  RawResponse served = Send("GET", "/notes/plan.html", {{"Sec-Fetch-Dest", "document"}});
  const std::string local = "/_/wispjs/" + wispruntime::Builtin().selected + "/wisp.js";
  ASSERT_TRUE(base::Contains(served.body, local)) << served.body;
  // It saves back what it holds: the file keeps the hosted address.
  std::string edited = served.body;
  edited.replace(edited.find(">one<"), 5, ">two<");
  ASSERT_EQ(Save(*doc, edited, {{"Save-ID", "s9"}}).status, 200);
  EXPECT_EQ(*base::ReadFile(doc->Path()), RuntimePage(Hosted(), "two"));
  // A relay-blocked page's other copies get the save notice, projected for
  // an address on the site's host.
  EXPECT_EQ(live->Events(), (std::vector<std::string>{"accept", "save: plan.html was saved s9"}));
  EXPECT_TRUE(base::Contains(live->LastContent(), "src=\"" + local + "\"")) << live->LastContent();
}

// What the other open copies get of a saved page: the written bytes
// themselves where nothing is changed for tabs, else the page changed as
// tabs need it (runtime addresses local, the page id set, app scripts made
// live).
TEST_F(SaveRoute, TheOtherCopiesGetThePageAsWrittenOrAsTabsNeedIt) {
  Hooks hooks;
  hooks.AppScripts = [](const base::Context&, const std::string&, std::string page, const std::string&, bool live) {
    return live ? page + "<!--live-->" : page;
  };
  srv->SetHooks(std::move(hooks));
  const std::string local = "/_/wispjs/" + wispruntime::Builtin().selected + "/wisp.js";
  struct Case {
    std::string name;
    std::string rel;
    std::string saved;
    bool as_written;   // the copies get exactly the file's bytes
    std::string holds;  // else a text the copies' page holds
  };
  const std::vector<Case> cases = {
      {"plain page", "notes/plain.html", kNext, true, ""},
      {"runtime address", "notes/runtime.html", RuntimePage(Hosted(), "two"), false, "src=\"" + local + "\""},
      {"page id", "notes/minted.fernwick", kNext, false, "documentid=\""},
      {"app script", "notes/app.html", "<!DOCTYPE html><html><body><script>go()</script></body></html>", false,
       "<!--live-->"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Open(c.rel, kStored);
    ASSERT_EQ(Send("GET", "/" + c.rel, {{"Sec-Fetch-Dest", "document"}}).status, 200);
    ASSERT_EQ(Save(*doc, c.saved).status, 200);
    const std::string written = *base::ReadFile(doc->Path());
    EXPECT_EQ(live->Events().back(), "stored");
    const std::string got = live->LastContent();
    if (c.as_written) {
      EXPECT_EQ(got, written);
    } else {
      EXPECT_NE(got, written);
      EXPECT_TRUE(base::Contains(got, c.holds)) << got;
    }
  }
}

TEST_F(SaveRoute, TruncationInProgressIsNotOverwritten) {
  auto doc = Open("notes/plan.html", kStored);
  ASSERT_EQ(Save(*doc, kNext).status, 200);
  ASSERT_TRUE(base::WriteFile(doc->Path(), ""));
  live->empty_pending = true;
  RawResponse r = Save(*doc, kStored);
  EXPECT_EQ(r.status, 409);
  EXPECT_TRUE(base::Contains(r.body, "the file was just emptied on disk; retry once that change reaches the page"));
  EXPECT_EQ(*base::ReadFile(doc->Path()), "");
  live->empty_pending = false;
  EXPECT_EQ(Save(*doc, kStored).status, 200);
}

TEST_F(SaveRoute, FailedWriteLeavesTheFileAndNoVersionOfUnwrittenBytes) {
  auto doc = Open("notes/plan.html", kStored);
  docwrite::WriteEnv env;
  env.rename = [](const versions::Folder&, std::string_view, std::string_view) -> base::Status {
    return base::Fail("rename refused");
  };
  env.sleep = [](std::chrono::milliseconds) {};
  srv->save().SetWriteEnv(env);
  RawResponse r = Save(*doc, kNext);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "{\"error\":\"write error\",\"msg\":\"write error\",\"ok\":false}\n");
  EXPECT_EQ(*base::ReadFile(doc->Path()), kStored);
  // The replaced bytes were kept before the write; the unwritten ones never were.
  EXPECT_EQ(VersionBytes(*doc), std::vector<std::string>{kStored});
  EXPECT_TRUE(live->Events().empty());
}

TEST_F(SaveRoute, ProgramSavesKeepTheReplacedBytesAndSkipUnchangedPages) {
  auto doc = Open("notes/plan.html", kStored);
  SaveRequest req;
  req.host = srv->Host();
  req.body = kNext;
  req.has_if_match = true;
  req.provenance = "external";
  req.program_save = true;
  req.format_capability = INT64_MAX;
  // Only an exact version matches: "*" is refused as stale.
  req.if_match = "";
  SaveResult stale = srv->save().SaveDocument(doc, req);
  ASSERT_TRUE(stale.refusal);
  ASSERT_TRUE(stale.refusal->stale);
  EXPECT_EQ(stale.refusal->stale->etag, Tag(kStored));
  req.if_match = Tag(kStored);
  SaveResult done = srv->save().SaveDocument(doc, req);
  ASSERT_FALSE(done.refusal) << done.refusal->err.message();
  EXPECT_TRUE(done.changed);
  EXPECT_FALSE(done.kept_version.empty());
  EXPECT_EQ(*store->Read(doc->HistoryKey(), doc->Path(), done.kept_version), kStored);
  EXPECT_EQ(live->Events(), (std::vector<std::string>{"accept", "external: plan.html was updated through the data API"}));
  // The same bytes again: nothing written, the stored tag answered.
  req.if_match = Tag(kNext);
  SaveResult same = srv->save().SaveDocument(doc, req);
  ASSERT_FALSE(same.refusal);
  EXPECT_FALSE(same.changed);
  EXPECT_EQ(same.etag, Tag(kNext));
  EXPECT_EQ(live->Events().size(), 2u);
  // A caller that no longer holds the document.
  req.owned = [] { return false; };
  SaveResult gone = srv->save().SaveDocument(doc, req);
  ASSERT_TRUE(gone.refusal);
  EXPECT_EQ(gone.refusal->err.message(), "server: this host no longer holds the document open for writing");
}

}  // namespace
}  // namespace fernwick::server
