// Uploads and utility CSS in headless chromium against the running program
// (tests/uploads/drive_upload.mjs).
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

const std::string kPage =
    "<!DOCTYPE html><html><head><title>plan</title>"
    "<link rel=\"stylesheet\" href=\"/tailwindcss/notes/page.css\"></head>"
    "<body><p id=\"styled\" class=\"absolute\">styled</p><p id=\"gone\" class=\"hidden\">gone</p></body></html>";

class UploadInBrowser : public OpenedPage {};

TEST_F(UploadInBrowser, APageUploadsABlobShowsItAndStylesItselfFromTheCompiler) {
  f.extra_env["FERNWICK_TAILWIND_BIN"] = TAILWIND_BIN;
  Start(kPage);
  json::Value seen = RunDriver(std::string(UPLOADS_TEST_DIR) + "/drive_upload.mjs", {url}, std::chrono::seconds(180));
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(s.Find("status")->number().value(), 200);
  const json::Object& up = s.Find("answer")->object().Find("uploads")->array()[0].object();
  EXPECT_TRUE(re2::RE2::FullMatch(up.Find("name")->string(), "dot-[0-9a-f]{32}\\.png")) << json::WriteScript(seen);
  EXPECT_EQ(up.Find("url")->string(), "/_/uploads/assets-page/" + up.Find("name")->string());
  EXPECT_EQ(up.Find("bytes")->number().value(), 70);
  EXPECT_EQ(s.Find("shown")->object().Find("width")->number().value(), 1);
  EXPECT_EQ(s.Find("shown")->object().Find("height")->number().value(), 1);
  EXPECT_TRUE(s.Find("sameBytes")->bool_value());
  EXPECT_EQ(s.Find("style")->object().Find("position")->string(), "absolute");
  EXPECT_EQ(s.Find("style")->object().Find("display")->string(), "none");
}

}  // namespace
}  // namespace fernwick::testing
