// Program access to a page's data and the records of its refusals.
#include <gtest/gtest.h>

#include "core/server/data_write.h"
#include "core/server/mounted_site.h"
#include "core/specwire/etag.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::server {
namespace {

using testing::MountedSite;

const std::string kNotes =
    "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
    "{\"title\":\"h1\"}</script></head><body><h1>Hello</h1></body></html>";

class DataAccess : public MountedSite {};

TEST_F(DataAccess, ProgramWritesAndTheRecordsOfTheirRefusals) {
  auto doc = Open("notes.html", kNotes);
  const std::string path = doc->Path();
  const std::string tag = specwire::Etag(kNotes);

  // A stale condition: the stored tag comes back.
  auto stale = srv->WriteData(path, "{\"title\":\"Hi\"}", "", "0123456789abcdef");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().err.message(), kErrDocumentChanged);
  ASSERT_TRUE(stale.error().stale);
  EXPECT_EQ(stale.error().stale->etag, tag);

  // Removing data without naming the version read.
  auto blind = srv->WriteData(path, "{\"title\":null}", "", "");
  ASSERT_FALSE(blind);
  EXPECT_EQ(blind.error().err.message(), kErrReadRequired);
  ASSERT_TRUE(blind.error().read_required);
  EXPECT_EQ(blind.error().read_required->etag, tag);
  EXPECT_EQ(blind.error().read_required->values, 1);
  EXPECT_EQ(blind.error().read_required->paths, std::vector<std::string>{"api.title"});

  // Not JSON; a key the rules do not have.
  auto bad = srv->WriteData(path, "{title:1}", "", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().err.message(), "server: The request body is not valid JSON.");
  ASSERT_TRUE(bad.error().refused);
  EXPECT_EQ(bad.error().refused->status, 400);
  EXPECT_FALSE(bad.error().refused->err.message().empty());
  auto unknown = srv->WriteData(path, "{\"nope\":1}", "", tag);
  ASSERT_FALSE(unknown);
  ASSERT_TRUE(unknown.error().refused) << unknown.error().err.message();
  EXPECT_GE(unknown.error().refused->status, 400);
  EXPECT_EQ(unknown.error().err.message(), "server: " + unknown.error().refused->message);
  EXPECT_EQ(*base::ReadFile(path), kNotes);

  // Documents the site does not hold, or no longer holds for the caller.
  auto other = srv->WriteData(home.Write("other.html", kNotes), "{\"title\":\"Hi\"}", "", "");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().err.message(), "server: this host no longer holds the document open for writing");
  auto gone = srv->WriteData(path, "{\"title\":\"Hi\"}", "", tag, [] { return false; });
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().err.message(), "server: this host no longer holds the document open for writing");
  auto big = srv->WriteData(path, "{\"title\":\"" + std::string(kMaxDataWriteBytes, 'x') + "\"}", "", tag);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().err.message(), "server: the document is larger than a save may be");

  // The write: only the heading changes; the replaced bytes are kept.
  auto done = srv->WriteData(path, "{\"title\":\"Hi\"}", "", tag);
  ASSERT_TRUE(done) << done.error().err.message();
  const std::string now = *base::ReadFile(path);
  EXPECT_TRUE(base::Contains(now, "<h1>Hi</h1>"));
  EXPECT_EQ(done->etag, specwire::Etag(now));
  EXPECT_TRUE(done->changed);
  EXPECT_FALSE(done->replaced.empty());
  EXPECT_FALSE(done->stale);
}

}  // namespace
}  // namespace fernwick::server
