#include "core/agents/ai_tools/carries_ai.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "lib/base/file_util.h"

namespace fernwick::aitools {
namespace {

TEST(HTMLCarriesAI, PluginsAndBlocks) {
  struct Case {
    const char* page;
    bool want;
  } cases[] = {
      {R"(<script src="/runtime.js?plugins=x, ai"></script>)", true},
      {R"(<script src="/runtime.js?plugins=x,%20ai"></script>)", true},
      {R"(<script src="https://cdn.example/r.js?v=2&plugins=programs"></script>)", true},
      {R"(<script src="/runtime.js?plugins=AI"></script>)", false},
      {R"(<script src="/runtime.js?plugins=x&other=ai"></script>)", false},
      {R"(<script src="/runtime.js?plugins=aix"></script>)", false},
      {R"(<script href="/runtime.js?plugins=ai"></script>)", true},
      {R"(<link rel="preload" href="/runtime.js?plugins=ai">)", false},
      {R"(<script type=" TEXT/X-WISP-APP ">{}</script>)", true},
      {R"(<script type="text/x-wisp-program"></script>)", true},
      {R"(<script type="text/x-wisp-instructions"></script>)", true},
      {R"(<body><noscript><script type="text/x-wisp-app"></script></noscript></body>)", false},
      {R"(<SCRIPT SRC="/r.js?plugins=ai"></SCRIPT>)", true},
      {R"(<p>plugins=ai</p>)", false},
      {"", false},
      // Written in every way the parser reads a start tag.
      {R"(<script type="text/x-wisp&#45;app"></script>)", true},
      {R"(<script type="&#x74;ext/x-wisp-program"></script>)", true},
      {R"(<script src="/r.js?v=1&amp;plugins=a&#105;"></script>)", true},
      {R"(<script src='/r.js?plugins=ai'></script>)", true},
      {R"(<script data-x="a>b" src=/r.js?plugins=ai></script>)", true},
      {R"(<script/type=text/x-wisp-app></script>)", true},
      {R"(<script type = "text/x-wisp-app"></script>)", true},
      {R"(<script TYPE="text/x-wisp-app"></script>)", true},
      {R"(<svg><script xlink:href="/r.js?plugins=ai"></script></svg>)", true},
      {R"(<script =type="text/x-wisp-app"></script>)", false},
      {R"(<scripts type="text/x-wisp-app"></scripts>)", false},
      {R"(<!-- <script type="text/x-wisp-app"></script> -->)", false},
      {R"(<textarea><script type="text/x-wisp-app"></script></textarea>)", false},
      {R"(<p title="<script type=text/x-wisp-app>">x</p>)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(HTMLCarriesAI(c.page), c.want);
  }
}

TEST(DocumentCarriesAI, JudgesTheFirstPartOfTheFile) {
  base::ScopedTempDir dir;
  const std::string late = dir.Sub("late.html"), early = dir.Sub("early.html");
  const std::string sign = R"(<script type="text/x-wisp-app"></script>)";
  std::ofstream(late) << "<p>" << std::string(3 << 20, 'x') << "</p>" << sign;
  std::ofstream(early) << sign << "<p>" << std::string(3 << 20, 'x') << "</p>";
  EXPECT_FALSE(DocumentCarriesAI(late));
  EXPECT_TRUE(DocumentCarriesAI(early));
  EXPECT_FALSE(DocumentCarriesAI(dir.Sub("missing.html")));
  EXPECT_FALSE(DocumentCarriesAI(dir.path()));
}

}  // namespace
}  // namespace fernwick::aitools
