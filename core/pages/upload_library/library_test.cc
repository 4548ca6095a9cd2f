// Uploads into the library and loading them back, through a mounted site.
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/pages/server/mounted_site.h"
#include "core/system/upload_store/names.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/random_bytes.h"
#include "lib/base/strings.h"

namespace fernwick::server {
namespace {

namespace fp = base::filepath;
using testing::ConnectLoopback;
using testing::MountedSite;
using testing::RawResponse;
using testing::SendAll;

class Uploads : public MountedSite {
 protected:
  std::string Library() const { return home.Outside("data/uploads"); }
  RawResponse Upload(const std::string& token, const std::string& filename, const std::string& content,
                     const std::string& field = "file") {
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" +
                             filename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content +
                             "\r\n--XyZ--\r\n";
    return testing::RawRequest(port, "POST", "/_/upload/" + token,
                               {{"Host", host},
                                {"Sec-Fetch-Site", "same-origin"},
                                {"Content-Type", "multipart/form-data; boundary=XyZ"}},
                               body);
  }
};

TEST_F(Uploads, StoresOnceAndServesBack) {
  auto doc = Open("notes/plan.html", "<html><body>plan</body></html>");
  RawResponse first = Upload(doc->Token(), "photo.png", "PNGDATA");
  ASSERT_EQ(first.status, 200) << first.body;
  auto key = base::ReadFile(fp::Join(Library(), ".library-key"));
  ASSERT_TRUE(key);
  ASSERT_EQ(key->size(), 32u);
  EXPECT_EQ(base::Stat(fp::Join(Library(), ".library-key"))->perm(), 0600u);
  const std::string hex = base::HmacSha256Hex(*key, std::string("assets-plan\0PNGDATA", 19)).substr(0, 32);
  const std::string name = "photo-" + hex + ".png";
  EXPECT_EQ(first.body, "{\"msg\":\"Uploaded\",\"msgType\":\"success\",\"ok\":true,\"uploads\":[{\"access\":\"local\","
                        "\"bytes\":7,\"name\":\"" +
                            name + "\",\"url\":\"/_/uploads/assets-plan/" + name + "\"}]}\n");
  EXPECT_EQ(first.headers["cache-control"], "no-store");
  EXPECT_EQ(first.headers["content-type"], "application/json");
  RawResponse again = Upload(doc->Token(), "photo.png", "PNGDATA");
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(base::ListDir(fp::Join(Library(), "assets-plan"))->size(), 1u);

  RawResponse back = Send("GET", "/_/uploads/assets-plan/" + name);
  EXPECT_EQ(back.status, 200);
  EXPECT_EQ(back.body, "PNGDATA");
  EXPECT_EQ(back.headers["content-type"], "image/png");
  EXPECT_EQ(back.headers.count("etag"), 0u);

  // Another document gets its own folder and digest; odd names are escaped.
  auto other = Open("Trip Plan.html", "<html></html>");
  RawResponse two = Upload(other->Token(), "my photo é.png", "PNGDATA");
  ASSERT_EQ(two.status, 200) << two.body;
  EXPECT_TRUE(base::Contains(two.body, "\"url\":\"/_/uploads/assets-trip-plan/my%20photo%20%C3%A9-"));
  EXPECT_FALSE(base::Contains(two.body, hex));

  // A drawing is accepted and served as an attachment.
  RawResponse svg = Upload(doc->Token(), "notes.svg", "<svg/>");
  ASSERT_EQ(svg.status, 200);
  auto url = base::Cut(base::Cut(svg.body, "\"url\":\"").after, "\"").before;
  EXPECT_TRUE(base::Contains(Send("GET", url).headers["content-disposition"], "attachment"));
}

TEST_F(Uploads, Refusals) {
  auto doc = Open("notes/plan.html", "<html><body>plan</body></html>");
  for (const char* page : {"x.html", "feed.rss", "app.mjs"}) {
    RawResponse r = Upload(doc->Token(), page, "x");
    EXPECT_EQ(r.status, 415) << page;
    EXPECT_EQ(r.body, "{\"code\":\"unsupported-type\",\"msg\":\"That kind of file cannot be uploaded\","
                      "\"msgType\":\"error\",\"ok\":false}\n");
  }
  RawResponse wrong = Upload(doc->Token(), "a.png", "x", "other");
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.body, "{\"code\":\"bad-request\",\"msg\":\"Expected one file part named \\\"file\\\"\","
                        "\"msgType\":\"error\",\"ok\":false}\n");
  EXPECT_EQ(Upload(doc->Token(), "a.png", "").status, 400);
  EXPECT_EQ(Post("/_/upload/" + doc->Token(), "plain").status, 400);
  EXPECT_EQ(Upload("nope", "a.png", "x").status, 401);

  const std::string exact(25 << 20, 'a');
  EXPECT_EQ(Upload(doc->Token(), "big.bin", exact).status, 200);
  RawResponse big = Upload(doc->Token(), "big.bin", exact + "b");
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body, "{\"code\":\"too-large\",\"msg\":\"File too large (max 25MB)\",\"msgType\":\"error\",\"ok\":false}\n");
  // The refused uploads left nothing behind: only the one stored file.
  auto left = base::ListDir(fp::Join(Library(), "assets-plan"));
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_TRUE(left->front().name.starts_with("big-")) << left->front().name;
  EXPECT_EQ(base::Stat(fp::Join(Library(), "assets-plan", left->front().name))->size, 25 << 20);
}

TEST_F(Uploads, WrongKeyFailsAndHiddenNamesStayHidden) {
  auto doc = Open("notes/plan.html", "<html><body>plan</body></html>");
  ASSERT_TRUE(base::MkdirAll(fp::Join(Library(), "assets-plan"), 0755));
  ASSERT_TRUE(base::WriteFile(fp::Join(Library(), ".library-key"), std::string(31, 'k')));
  RawResponse r = Upload(doc->Token(), "photo.png", "PNG");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body,
            "{\"code\":\"error\",\"msg\":\"Could not store the file\",\"msgType\":\"error\",\"ok\":false}\n");
  // An upload that is too large or empty is refused as such first.
  EXPECT_EQ(Upload(doc->Token(), "photo.png", std::string((25 << 20) + 1, 'a')).status, 413);
  EXPECT_EQ(Upload(doc->Token(), "photo.png", "").status, 400);
  ASSERT_TRUE(base::WriteFile(fp::Join(Library(), "assets-plan/.library-key"), "secret"));
  ASSERT_TRUE(base::WriteFile(home.Outside("outside.png"), "secret"));
  ASSERT_TRUE(base::Symlink(home.Outside("outside.png"), fp::Join(Library(), "assets-plan/link.png")));
  for (const char* path : {"/_/uploads/assets-plan/.library-key", "/_/uploads/.library-key",
                           "/_/uploads/assets-plan/..%2F..%2Foutside.png", "/_/uploads/assets-plan/link.png",
                           "/_/uploads/assets-plan"})
    EXPECT_EQ(Send("GET", path).status, 404) << path;
  auto log = LogMessages();
  int logged = 0;
  for (const auto& l : log)
    logged += base::Contains(l, "Error reading the uploads library key: uploads: .library-key in " + Library() +
                                    " is 31 bytes, want 32: delete it and upload again");
  EXPECT_EQ(logged, 1);  // for the 500 only
}

// An upload whose connection ends midway, on either side of the bytes the
// writer holds in memory before its threads take over, leaves nothing in
// the library; the next upload is stored as usual.
TEST_F(Uploads, AnUploadCutOffMidwayLeavesNothing) {
  using namespace std::chrono_literals;
  auto doc = Open("notes/plan.html", "<html><body>plan</body></html>");
  const std::string dir = fp::Join(Library(), "assets-plan");
  const std::string head =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.png\"\r\n\r\n";
  const std::string content = base::RandomBytes(5 << 20);
  const std::string body = head + content + "\r\n--XyZ--\r\n";
  auto entries = [&] {
    auto list = base::ListDir(dir);
    std::vector<std::string> names;
    if (list)
      for (const auto& e : *list) names.push_back(e.name);
    return names;
  };
  for (size_t cut : {size_t{1} << 20, size_t{3} << 20}) {
    SCOPED_TRACE(cut);
    const std::string req = "POST /_/upload/" + doc->Token() + " HTTP/1.1\r\nHost: " + host +
                            "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: multipart/form-data; boundary=XyZ"
                            "\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, head.size() + cut);
    const int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, req));
    // The upload is being stored when the connection ends.
    for (int i = 0; i < 10000 && entries().empty(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_TRUE(entries().front().starts_with(".upload-"));
    ::close(fd);
    for (int i = 0; i < 10000 && !entries().empty(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(entries().empty());
  }
  RawResponse stored = Upload(doc->Token(), "photo.png", content);
  ASSERT_EQ(stored.status, 200) << stored.body;
  auto name = base::Cut(base::Cut(stored.body, "\"name\":\"").after, "\"").before;
  EXPECT_EQ(entries(), std::vector<std::string>{std::string(name)});
  EXPECT_EQ(*base::ReadFile(fp::Join(dir, name)), content);
}

}  // namespace
}  // namespace fernwick::server
