#include "core/program/offline_copies/static_refs.h"

#include <gtest/gtest.h>

namespace fernwick::mirror {
namespace {

using V = std::vector<std::string>;

TEST(OfflineStaticRefs, WarmableNames) {
  const std::pair<const char*, bool> cases[] = {
      {"a.html", true},  {"a.HTML", true}, {"a.htm", true},       {"notes.FernWick", true},
      {"a.html.bak", false}, {"html", false}, {"a.xhtml", false}, {".html", true},
  };
  for (auto [name, want] : cases) EXPECT_EQ(Warmable(name), want) << name;
}

TEST(OfflineStaticRefs, SrcsetCandidates) {
  const std::pair<const char*, V> cases[] = {
      {"a.png 1x, https://c.test/b.png 2x", {"a.png", "https://c.test/b.png"}},
      {"https://c.test/a.png, https://c.test/b.png", {"https://c.test/a.png", "https://c.test/b.png"}},
      {"https://c.test/a.png,https://c.test/b.png", {"https://c.test/a.png,https://c.test/b.png"}},
      {"  ,, x.png 100w (a, b), y.png", {"x.png", "y.png"}},
      {"x.png 1x) , y.png", {"x.png", "y.png"}},
      {"x.png,,, y.png", {"x.png", "y.png"}},
      {"", {}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SrcsetURLs(in), want) << in;
}

TEST(OfflineStaticRefs, LinkRules) {
  EXPECT_TRUE(LinkWarmed("Stylesheet"));
  EXPECT_TRUE(LinkWarmed("alternate icon"));
  EXPECT_FALSE(LinkWarmed("alternate"));
  EXPECT_FALSE(LinkWarmed("preconnect"));
  EXPECT_FALSE(LinkWarmed("iconic stylesheets"));
  EXPECT_TRUE(LinkWarmed("\f\tPreLoad\r\n"));
  EXPECT_TRUE(LinkWarmed("alternate\u00a0icon"));  // white space beyond ASCII
  EXPECT_FALSE(PreloadWarmed("preload", "track", true, true, true));
  EXPECT_FALSE(PreloadWarmed("preload", "video", true, false, true));
  EXPECT_TRUE(PreloadWarmed("preload", " VIDEO ", false, true, false));
  EXPECT_FALSE(PreloadWarmed("preload", "image", false, true, true));
  EXPECT_TRUE(PreloadWarmed("preload", "font", false, false, false));
  EXPECT_TRUE(PreloadWarmed("stylesheet", "track", false, false, false));
}

struct Case {
  const char* doc;
  bool images, video, audio;
  V want;
};

TEST(OfflineStaticRefs, ReferencesOfAPage) {
  const Case cases[] = {
      {R"(<img src="https://c.test/a.png" srcset="rel.png 1x, https://c.test/b.png 2x">)", true, false, false,
       {"https://c.test/a.png", "https://c.test/b.png"}},
      {R"(<img src="https://c.test/a.png">)", false, false, false, {}},
      {R"(<img crossorigin="USE-CREDENTIALS" src="https://c.test/a.png"><script src=//c.test/s.js></script>)", true,
       false, false, {"https://c.test/s.js"}},
      {R"(<link rel=stylesheet href="http://127.0.0.1:9999/a.css"><link rel=preload as=track href="https://c.test/t.vtt">)"
       R"(<link rel=preload as=video href="https://c.test/v.mp4"><link rel=preconnect href="https://c.test/">)",
       true, false, false, {"http://127.0.0.1:9999/a.css"}},
      {R"(<link rel=preload as=video href="https://c.test/v.mp4">)", false, true, false, {"https://c.test/v.mp4"}},
      {R"(<source src="https://c.test/x.png"><picture><source srcset="https://c.test/p.png 1x" src="https://c.test/q.png"></picture>)",
       true, true, true, {"https://c.test/q.png", "https://c.test/p.png"}},
      {R"(<picture><source srcset="https://c.test/p.png"></picture>)", false, true, true, {}},
      {R"(<video poster="https://c.test/p.jpg" src="https://c.test/v.mp4"><source src="https://c.test/w.mp4"></video>)"
       R"(<audio src="https://c.test/a.mp3"><source src="https://c.test/b.mp3"></audio><source src="https://c.test/c.mp3">)",
       true, true, true,
       {"https://c.test/p.jpg", "https://c.test/v.mp4", "https://c.test/w.mp4", "https://c.test/a.mp3",
        "https://c.test/b.mp3"}},
      {R"(<video poster="https://c.test/p.jpg" src="https://c.test/v.mp4"></video>)", true, false, false,
       {"https://c.test/p.jpg"}},
      {R"(<script src="https://wispjs.fernwick.dev/v1/wisp.js"></script><script src="https://eu.wispjs.fernwick.dev/x.js"></script>)"
       R"(<script src="https://notwispjs.fernwick.dev/x.js"></script>)",
       true, false, false, {"https://notwispjs.fernwick.dev/x.js"}},
      {R"(<script src="rel.js"></script><script src="ftp://c.test/x"></script><script src="https:/nohost"></script>)"
       R"(<script src=" https://c.test/s.js "></script><script src="https://c.test/s.js#frag"></script>)",
       true, false, false, {"https://c.test/s.js"}},
      {R"(<img src="https://c.test/first.png" src="https://c.test/second.png">)", true, false, false,
       {"https://c.test/second.png"}},
      {R"(<!-- <script src="https://c.test/comment.js"></script> --><textarea><img src="https://c.test/t.png"></textarea>)",
       true, false, false, {}},
      // Tags the tokenizer reads itself (upper case, raw text, repeated
      // attributes) between tags read in place, and values decoded.
      {"<IMG SRC=\"https://c.test/u.png\"><script>document.write('<img src=https://c.test/in.png>')</script>"
       "<img src=\"https://c.test/a.png?x=1&amp;y=2\"><title><img src=https://c.test/t.png></title>"
       "<Video Poster=https://c.test/p.jpg><source src=\"https://c.test/v.mp4\"></VIDEO><source src=https://c.test/o.mp4>"
       "<img src=\"https://c.test/b.png\" alt=x alt=y><img src=\"https://c.test/a.png?x=1&y=2\">",
       true, true, false,
       {"https://c.test/u.png", "https://c.test/a.png?x=1&y=2", "https://c.test/p.jpg", "https://c.test/v.mp4",
        "https://c.test/b.png"}},
      {"<p>text<img src=\"https://c.test/a.png\" srcset=\"https://c.test/a.png 1x,\r\nhttps://c.test/c.png 2x\">",
       true, false, false, {"https://c.test/a.png", "https://c.test/c.png"}},
  };
  // The same with one memo over every page, twice: a value met before gives
  // what it gave then.
  ReferenceMemo memo;
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      EXPECT_EQ(StaticReferences(c.doc, c.images, c.video, c.audio, round == 0 ? nullptr : &memo), c.want)
          << c.doc << " round " << round;
    }
  }
}

TEST(OfflineStaticRefs, MemoHoldsABoundedNumberOfValues) {
  ReferenceMemo memo;
  for (size_t i = 0; i < ReferenceMemo::kMaxValues; ++i) memo.Put("v" + std::to_string(i), "a");
  ASSERT_NE(memo.Find("v0"), nullptr);
  EXPECT_EQ(*memo.Find("v0"), "a");
  memo.Put("one more", "");
  EXPECT_EQ(memo.Find("v0"), nullptr);
  ASSERT_NE(memo.Find("one more"), nullptr);
  EXPECT_EQ(*memo.Find("one more"), "");
  // A page still takes what it names with the memo started over.
  EXPECT_EQ(StaticReferences(R"(<script src="https://c.test/s.js"></script>)", true, false, false, &memo),
            V{"https://c.test/s.js"});
}

}  // namespace
}  // namespace fernwick::mirror
