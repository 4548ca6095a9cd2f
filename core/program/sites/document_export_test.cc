// A page's export: the document, its uploads and its assets folder zipped
// into ~/Downloads through the site's export hook.
#include "core/program/sites/document_export.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/system/config/config.h"
#include "core/program/sites/sites.h"
#include "core/program/app_state/test_config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/pages/server/server.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/http/server.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::LoadTestConfig;
using hoststate::Runtime;

namespace {

namespace fp = base::filepath;

class DocumentExport : public ::testing::Test {
 protected:
  void SetUp() override {
    home = tmp.Sub("home");
    ASSERT_TRUE(base::MkdirAll(fp::Join(home, "docs/assets-plan"), 0700));
    saved_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", tmp.Sub("xdg").c_str(), 1);  // no user-dirs.dirs: xdg-user-dir answers home
    setenv("FERNWICK_APP_DATA_DIR", tmp.Sub("data").c_str(), 1);
    ASSERT_TRUE(LoadTestConfig(rt, tmp.Sub("cfg")));
    rt.home = home;
    rt.port = 4546;
    rt.guard = [](const std::string&) { return false; };
    rt.launch_browser = [this](const std::string& url) -> base::Status {
      opened.push_back(url);
      if (fail_open) return base::Fail("no file manager");
      return {};
    };
    rt.notify = [this](const std::string& title, const std::string& body) -> base::Status {
      told.push_back(title + ": " + body);
      return {};
    };
    a.rt = &rt;
  }
  void TearDown() override {
    for (const auto& s : a.sites) s->Close();
    setenv("HOME", saved_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("FERNWICK_APP_DATA_DIR");
    unsetenv("FERNWICK_CONFIG_BASE");
  }

  base::ScopedTempDir tmp{"fw-export-host-"};
  std::string home, saved_home;
  Runtime rt;
  App a;
  std::vector<std::string> opened, told;
  bool fail_open = false;
};

TEST_F(DocumentExport, TwoExportsLandInDownloads) {
  const std::string lib = tmp.Sub("data/uploads/assets-plan");
  ASSERT_TRUE(base::MkdirAll(lib, 0755));
  const std::string photo = "photo-" + std::string(32, 'a') + ".png";
  ASSERT_TRUE(base::WriteFile(fp::Join(lib, photo), "PNG"));
  const std::string doc = fp::Join(home, "docs/plan.html");
  ASSERT_TRUE(base::WriteFile(doc, "<html><body><img src=\"/_/uploads/assets-plan/" + photo + "\"></body></html>"));
  ASSERT_TRUE(base::WriteFile(fp::Join(home, "docs/assets-plan/a.txt"), "A"));
  ASSERT_TRUE(base::WriteFile(fp::Join(home, "docs/assets-plan/.DS_Store"), "x"));

  auto r = Route(a, doc, server::session::ViaOpened);
  ASSERT_TRUE(r);
  const auto& hook = r->site->srv->hooks().ExportDocument;
  ASSERT_TRUE(hook);
  ASSERT_TRUE(hook(doc));
  fail_open = true;
  ASSERT_TRUE(hook(doc));
  const std::string downloads = fp::Join(home, "Downloads");
  EXPECT_TRUE(base::Exists(fp::Join(downloads, "plan.zip")));
  EXPECT_TRUE(base::Exists(fp::Join(downloads, "plan 2.zip")));
  EXPECT_EQ(opened, (std::vector<std::string>{downloads, downloads}));
  EXPECT_EQ(told, (std::vector<std::string>{"Fernwick: Saved plan 2.zip in Downloads."}));

  auto list = base::Run({"unzip", "-Z1", fp::Join(downloads, "plan.zip")}, "", std::chrono::seconds(30));
  ASSERT_TRUE(list && list->status.ok());
  EXPECT_EQ(base::Split(base::TrimSpace(list->out), "\n"),
            (std::vector<std::string>{"plan/uploads/assets-plan/" + photo, "plan/plan.html", "plan/assets-plan/a.txt"}));
  auto page = base::Run({"unzip", "-p", fp::Join(downloads, "plan.zip"), "plan/plan.html"}, "", std::chrono::seconds(30));
  EXPECT_TRUE(base::Contains(page->out, "src=\"uploads/assets-plan/" + photo + "\""));
}

}  // namespace
}  // namespace fernwick::flows
