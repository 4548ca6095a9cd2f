#include "core/served/commits/page_marks.h"

#include <gtest/gtest.h>

#include "core/served/commits/commit_host.h"
#include "core/shared/html_edits/banner.h"
#include "core/served/storage/page_split.h"
#include "core/carried/app_scripts/projection.h"
#include "core/carried/page_runtime/projection.h"
#include "lib/base/scan_parts.h"

namespace fernwick::commits {
namespace {

TEST(PageMarks, OnePassAnswersAsEachCheckAlone) {
  const struct {
    const char* page;
    bool addresses, region, stylesheet, banner;
  } cases[] = {
      {"<html><body><p>plain</p></body></html>", false, false, false, false},
      {"<script src=\"http://localhost:1212/_/wispjs/1.32.1/wisp.js\"></script>", true, false, false, false},
      {"<p>&#x2F;_/WISPJS/</p>", true, false, false, false},
      {"<div DATA-BLOCKEDITOR-REGION=\"a\"></div>", false, true, false, false},
      {"<link rel=\"stylesheet\" href=\"/tailwindcss/site.css\">", false, false, true, false},
      // The link's marker matches in its own case only, as TailwindCSSName's.
      {"<link rel=\"stylesheet\" href=\"/TAILWINDCSS/site.css\">", false, false, false, false},
      {"<div data-blockeditor=\"x\"><link href=\"/tailwindcss/a.css\"></div><script src=\"/_/wispjs/a.js\">", true, true,
       true, false},
      // A served copy's banner and boot script, in their own case only, as
      // StripBanner finds them.
      {"<body><!--fernwick-banner--><p>b</p><!--/fernwick-banner--></body>", false, false, false, true},
      {"<head><script src=\"/_/offline/boot.js\"></script></head>", false, false, false, true},
      {"<body><!--FERNWICK-BANNER--><p>b</p><!--/FERNWICK-BANNER--></body>", false, false, false, false},
      // Outside scripts pointed at local copies, by either of their markers
      // in their own case, as RestoreOutsideScripts looks for them.
      {"<script src=\"/_/appscript/0123456789abcdef0123456789abcdef.js\"></script>", true, false, false, false},
      {"<script src=\"x.js\" wisp-authored-url=\"https://cdn.example/x.js\"></script>", true, false, false, false},
      {"<p>/_/APPSCRIPT/ WISP-AUTHORED-URL</p>", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const PageMarks m = MarksOf(c.page);
    EXPECT_EQ(m.addresses, c.addresses);
    EXPECT_EQ(m.region, c.region);
    EXPECT_EQ(m.stylesheet, c.stylesheet);
    EXPECT_EQ(m.banner, c.banner);
    // Each agrees with the check it stands for.
    EXPECT_EQ(m.addresses, wispruntime::MayHoldLocalAddresses(c.page) || pageapps::MayHoldLocalScripts(c.page));
    EXPECT_EQ(m.region, served::MayHoldRegion(c.page));
    if (!m.stylesheet) { EXPECT_EQ(TailwindCSSName(c.page), ""); }
    if (!m.banner) { EXPECT_EQ(htmlutil::StripBanner(c.page), c.page); }
    // The same marks in a large page looked through in parts, the page's
    // bytes across the place where two parts meet.
    const std::string small = c.page;
    std::string large(4 * base::kScanPartBytes, ' ');
    large.replace(2 * base::kScanPartBytes - small.size() / 2, small.size(), small);
    const PageMarks in_parts = MarksOf(large);
    EXPECT_EQ(in_parts.addresses, c.addresses);
    EXPECT_EQ(in_parts.region, c.region);
    EXPECT_EQ(in_parts.stylesheet, c.stylesheet);
    EXPECT_EQ(in_parts.banner, c.banner);
  }
  EXPECT_EQ(TailwindCSSName("<link rel=\"stylesheet\" href=\"/tailwindcss/site.css\">"), "site");
}

}  // namespace
}  // namespace fernwick::commits
