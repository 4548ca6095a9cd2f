#include "core/commits/page_marks.h"

#include <gtest/gtest.h>

#include "core/commits/commit_host.h"
#include "core/served/page_split.h"
#include "core/wispruntime/projection.h"

namespace fernwick::commits {
namespace {

TEST(PageMarks, OnePassAnswersAsEachCheckAlone) {
  const struct {
    const char* page;
    bool addresses, region, stylesheet;
  } cases[] = {
      {"<html><body><p>plain</p></body></html>", false, false, false},
      {"<script src=\"http://localhost:1212/_/wispjs/1.32.1/wisp.js\"></script>", true, false, false},
      {"<p>&#x2F;_/WISPJS/</p>", true, false, false},
      {"<div DATA-BLOCKEDITOR-REGION=\"a\"></div>", false, true, false},
      {"<link rel=\"stylesheet\" href=\"/tailwindcss/site.css\">", false, false, true},
      // The link's marker matches in its own case only, as TailwindCSSName's.
      {"<link rel=\"stylesheet\" href=\"/TAILWINDCSS/site.css\">", false, false, false},
      {"<div data-blockeditor=\"x\"><link href=\"/tailwindcss/a.css\"></div><script src=\"/_/wispjs/a.js\">", true, true,
       true},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const PageMarks m = MarksOf(c.page);
    EXPECT_EQ(m.addresses, c.addresses);
    EXPECT_EQ(m.region, c.region);
    EXPECT_EQ(m.stylesheet, c.stylesheet);
    // Each agrees with the check it stands for.
    EXPECT_EQ(m.addresses, wispruntime::MayHoldLocalAddresses(c.page));
    EXPECT_EQ(m.region, served::MayHoldRegion(c.page));
    if (!m.stylesheet) { EXPECT_EQ(TailwindCSSName(c.page), ""); }
  }
  EXPECT_EQ(TailwindCSSName("<link rel=\"stylesheet\" href=\"/tailwindcss/site.css\">"), "site");
}

}  // namespace
}  // namespace fernwick::commits
