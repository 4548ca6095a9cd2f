#include "core/program/doc_access/served_programs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/system/config/config.h"
#include "core/program/doc_access/document_access.h"
#include "core/program/app_state/test_config.h"
#include "core/program/app_state/test_served_host.h"
#include "core/pages/live_sync/livesync.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/pages/server/server.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"
#include "core/served/host/host.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"

namespace fernwick::flows {
namespace {

namespace fs = std::filesystem;

// A core's document access over one really mounted served folder.
class ServedPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-served-programs-XXXXXX";
    root = fs::canonical(mkdtemp(tmpl)).string();
    ASSERT_TRUE(hoststate::LoadTestRuntime(rt, root));
    rt.port = 4545;
    a.rt = &rt;
    folder = rt.home + "/notes";
    fs::create_directories(folder);
    doc = folder + "/a.html";
    std::ofstream(doc, std::ios::binary) << page;
    auto entry = rt.cfg->AddServedFolder(folder, "", "notes");
    ASSERT_TRUE(entry) << entry.error().message();
    id = entry->ID;
    ASSERT_TRUE(hoststate::GiveTestServedHost(a));
    ASSERT_TRUE(a.served_host->AddRoot(servedhost::RootSpec{id, folder, "notes.fernwick.localhost:4545"}));
    a.served = NewServedPrograms(a);
  }
  void TearDown() override {
    unsetenv("FERNWICK_CONFIG_BASE");
    unsetenv("FERNWICK_APP_DATA_DIR");
    fs::remove_all(root);
  }
  std::string Bytes() const { return base::ReadFile(doc).value_or("<missing>"); }

  const std::string page = "<!DOCTYPE html>\n<html><body><p>caf\xc3\xa9</p></body></html>\n";
  std::string root, folder, doc, id;
  hoststate::Runtime rt;
  hoststate::App a;
  base::Context ctx = base::Background();
};

TEST_F(ServedPrograms, DocumentAccessWritesThroughTheFoldersCommitHost) {
  auto acc = DocumentAccessFor(a, doc);
  ASSERT_TRUE(acc) << acc.error().message();
  auto read = (*acc)->Read(ctx);
  ASSERT_TRUE(read) << read.error().err.message();
  EXPECT_EQ(read->bytes, page);
  EXPECT_EQ(read->etag, specwire::Etag(page));

  auto stale = (*acc)->Save(ctx, {"<html><body>x</body></html>", "*", ""});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, access::Kind::kStale);
  EXPECT_EQ(stale.error().etag, read->etag);

  auto latin1 = (*acc)->Save(ctx, {"<html><body>caf\xe9</body></html>", read->etag, ""});
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().kind, access::Kind::kDataRefused);
  EXPECT_EQ(Bytes(), page);

  const std::string next = "<!DOCTYPE html>\n<html><body><p>two</p></body></html>\n";
  auto saved = (*acc)->Save(ctx, {next, read->etag, ""});
  ASSERT_TRUE(saved) << saved.error().err.message();
  EXPECT_TRUE(saved->changed);
  EXPECT_FALSE(saved->undo_version.empty());
  EXPECT_EQ(Bytes(), next);

  // The folder is unmounted between the lookup and the write.
  ASSERT_TRUE(a.served_host->RemoveRoot(id));
  auto gone = (*acc)->Save(ctx, {page, saved->etag, ""});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().err.message(), access::kNotReachable);
  EXPECT_EQ(Bytes(), next);
}

}  // namespace
}  // namespace fernwick::flows
