#include "core/trust/code_identity/codeset.h"

#include <gtest/gtest.h>

#include <random>

#include "core/trust/code_identity/elements.h"
#include "core/trust/code_identity/walk.h"
#include "lib/html/parse.h"

namespace fernwick::codeset {
namespace {

Set MustOf(std::string_view doc) {
  auto s = Of(doc);
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
  return s ? *s : Set{};
}

TEST(Of, KnownHashes) {
  Set empty = MustOf("");
  EXPECT_EQ(empty.Hash, "0c209bcc7e54f0f87f292234123e73fc5227ccf9f03b175dafe3dddd2d034938");
  EXPECT_EQ(empty.Parts, 0);
  EXPECT_TRUE(empty.Signatures.empty() && empty.Unpinned.empty() && empty.UnpinnedV2.empty());

  Set one = MustOf(R"h(<button onclick="go()">)h");
  EXPECT_EQ(one.Hash, "0a9d0f0b7411c12d43848d0d588cc0353db0dd9196782f81ae19908393aa10e3");
  EXPECT_EQ(one.HashV2, "0c03784497c5feb6279ded58cbd4dfd5e5b0dc865a93e7b16315909605d12eb1");
  EXPECT_EQ(one.Parts, 1);

  Set two = MustOf(R"h(<button onclick="go()">a</button><button onclick="go()">b</button>)h");
  EXPECT_EQ(two.Parts, 2);
  EXPECT_EQ(two.PartsV2, 1);
  EXPECT_EQ(two.HashV2, one.HashV2);
  EXPECT_NE(two.Hash, one.Hash);
}

TEST(Of, PartFraming) {
  EXPECT_EQ(Encode({"attr", "button", "onclick", "go()"}), "4:attr,6:button,7:onclick,4:go(),");
}

TEST(Of, ByteOrderMarks) {
  auto bad = Of("\xFF\xFE<p>");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "codeset: the file starts with a UTF-16 byte order mark");
  EXPECT_TRUE(Of("\xEF\xBB\xBF<p>").has_value());
}

// Pairs of pages whose first-form hashes are equal (same) or differ.
TEST(Of, FirstFormSameAndChanged) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"<p>one</p><script>go()</script>", "<p>two</p><script>go()</script>", true},
      {R"h(<script type="application/json">{"a":1}</script>)h", R"h(<script type="application/json">{"a":2}</script>)h", true},
      {R"h(<script type=" Application/JSON ">1</script>)h", R"h(<script type=" Application/JSON ">2</script>)h", true},
      {"<style>p{color:red}</style><p class=a style='x'>", "<style>p{color:blue}</style><p class=b style='y'>", true},
      {"<button>x</button>", "<button onclick='go()'>x</button>", false},
      {"<link href=a.css>", "<link href=b.css>", false},
      {"<div>", "<div x-data='{}'>", false},
      {"<iframe width=1>", "<iframe width=2>", false},
      {"<a href=' JAVASCRIPT:alert(1)'>", "<a href=' JAVASCRIPT:alert(2)'>", false},
      {"<a href='java&#9;script:x'>", "<a href='java&#9;script:y'>", false},
      {R"h(<script type="module; charset=utf-8">1</script>)h", R"h(<script type="module; charset=utf-8">2</script>)h", false},
      {"<script>a()</script><script>b()</script>", "<script>b()</script><script>a()</script>", false},
      {"<template><button onclick=a()></template>", "<template><button onclick=b()></template>", false},
      {"<noscript><button onclick=a()></noscript>", "<noscript><button onclick=b()></noscript>", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MustOf(c.a).Hash == MustOf(c.b).Hash, c.same) << c.a << " | " << c.b;
  }
}

TEST(Of, SignaturesAndSources) {
  Set s = MustOf(
      "<head><meta name=' Wisp-Signature ' content=' sig1 '><meta name=wisp-signature content=x id=y></head>"
      "<body><meta name=wisp-signature content=body>"
      "<script src=/app.js></script><script src=/p.js integrity='sha384-abc'></script>"
      "<script src=/m.js integrity='md5-abc'></script>"
      "<script src='https://wispjs.fernwick.dev/v1/wisp.js'></script>"
      "<script src='https://wispjs.fernwick.dev:444/v1/wisp.js'></script>");
  EXPECT_EQ(s.Signatures, std::vector<std::string>{" sig1 "});
  EXPECT_EQ(s.Unpinned, (std::vector<std::string>{"/app.js", "/m.js", "https://wispjs.fernwick.dev:444/v1/wisp.js"}));
  EXPECT_EQ(s.Pinned, std::vector<std::string>{"/p.js"});
  EXPECT_EQ(s.Excused, std::vector<std::string>{"https://wispjs.fernwick.dev/v1/wisp.js"});
}

TEST(OfV2, SameAndChanged) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      // repetition and order do not count
      {"<script>a()</script><script>b()</script>", "<script>b()</script><script>a()</script><script>a()</script>", true},
      // Quarl scope
      {"<div text='x'>", "<div text='y'>", true},
      {"<div quarl><div text='x'></div></div>", "<div quarl><div text='y'></div></div>", false},
      {"<script>Quarl.mount()</script><div text='x'>", "<script>Quarl.mount()</script><div text='y'>", false},
      // what the whole page says counts before it is seen
      {"<div text='x'></div><script>Quarl.mount()</script>", "<div text='y'></div><script>Quarl.mount()</script>", false},
      {"<template><i text='x'></i></template><div quarl></div>", "<template><i text='y'></i></template><div quarl></div>",
       false},
      {"<template><i text='x'></i></template>", "<template><i text='y'></i></template>", true},
      {"<div show='el.exec.go()'></div><b go=1></b><script>Quarl.mount()</script>",
       "<div show='el.exec.go()'></div><b go=2></b><script>Quarl.mount()</script>", false},
      {"<div show='el.exec.go()'></div><b go=1></b>", "<div show='el.exec.go()'></div><b go=2></b>", true},
      {"<div quarl><div quarl-ignore><div text='x'></div></div></div>",
       "<div quarl><div quarl-ignore><div text='y'></div></div></div>", true},
      {"<div quarl><div quarl-ignore><div quarl><i text='x'></i></div></div></div>",
       "<div quarl><div quarl-ignore><div quarl><i text='y'></i></div></div></div>", false},
      {"<div quarl plugins='a grid'><table grid><tr><td text='x'></table></div>",
       "<div quarl plugins='a grid'><table grid><tr><td text='y'></table></div>", true},
      {"<div quarl plugins='a grid'><table grid quarl><tr><td text='x'></table></div>",
       "<div quarl plugins='a grid'><table grid quarl><tr><td text='y'></table></div>", false},
      // .exec references
      {"<button run='save()'>", "<button run='load()'>", true},
      {"<script>el.exec.run()</script><button run='save()'>", "<script>el.exec.run()</script><button run='load()'>",
       false},
      {"<script>el.exec?.run</script><button run='a'>", "<script>el.exec?.run</script><button run='b'>", false},
      {"<script>el.exec['run']</script><button run='a'>", "<script>el.exec['run']</script><button run='b'>", false},
      {"<button onclick='x.exec.a()' a='y.exec.b' b=1>", "<button onclick='x.exec.a()' a='y.exec.b' b=2>", false},
      // tool artifacts
      {R"h(<script type="application/json">{"a":1}</script>)h", R"h(<script type="application/json">{"a":2}</script>)h",
       true},
      {R"h(<script type="application/json">{"t":{"artifact":{"javascript":"x()"}}}</script>)h",
       R"h(<script type="application/json">{"t":{"artifact":{"javascript":"y()"}}}</script>)h", false},
      {R"h(<script type="application/json">{"artifact" oops</script>)h",
       R"h(<script type="application/json">{"artifact" oops!</script>)h", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MustOf(c.a).HashV2 == MustOf(c.b).HashV2, c.same) << c.a << " | " << c.b;
  }
  EXPECT_EQ(MustOf("<button editmode:onclick inert-onclick='go()'>").PartsV2,
            MustOf("<button editmode:onclick onclick='go()'>").PartsV2);
}

TEST(OfV2, UnpinnedSources) {
  struct Case {
    const char* page;
    std::vector<std::string> unpinned;
  } cases[] = {
      {"<script type=module>import x from 'https://cdn.test/x.js'; import y from './y.js'; import 'lodash'</script>",
       {"https://cdn.test/x.js"}},
      {"<script type=module>import x from 'a</script>", {"inline-module:unparsed"}},
      {"<script>if (a) /x'/.test(b); import('https://q.test/q.js')</script>", {"https://q.test/q.js"}},
      {R"h(<script type=importmap>{"imports":{"a":"https://cdn.test/a.js","b":5}}</script>)h", {"https://cdn.test/a.js"}},
      {"<script src='https://wispjs.fernwick.dev/v12/a.js'></script>", {}},
      {"<script src='https://wispjs.fernwick.dev/1.2.3/a.js'></script>", {}},
      {"<script src='https://wispjs.fernwick.dev/v1%2F../a.js'></script>", {"https://wispjs.fernwick.dev/v1%2F../a.js"}},
      {"<script src='https://u@wispjs.fernwick.dev/v1/a.js'></script>", {"https://u@wispjs.fernwick.dev/v1/a.js"}},
      {"<script src='/x.js' integrity='sha256-abc'>import('https://no.test/')</script>", {}},
      {"<iframe srcdoc=\"<script src='https://in.test/a.js'></script>\"></iframe>", {"https://in.test/a.js"}},
  };
  for (const Case& c : cases) EXPECT_EQ(MustOf(c.page).UnpinnedV2, c.unpinned) << c.page;

  // The srcdoc attribute is a part; the scripts inside it are not.
  EXPECT_EQ(MustOf("<iframe srcdoc=\"<script>a()</script>\"></iframe>").PartsV2, 2);
}

TEST(OfV2, SrcdocStopsAtDepthFour) {
  // Each level nests the one below in a srcdoc, its markup escaped once more.
  auto nested = [](int levels) {
    std::string page = "<script src='https://deep.test/x.js'></script>";
    for (int level = 0; level < levels; ++level) {
      std::string escaped;
      for (char c : page) escaped += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
      page = "<iframe srcdoc=\"" + escaped + "\"></iframe>";
    }
    return page;
  };
  EXPECT_EQ(MustOf(nested(4)).UnpinnedV2, std::vector<std::string>{"https://deep.test/x.js"});
  EXPECT_TRUE(MustOf(nested(5)).UnpinnedV2.empty());
  EXPECT_TRUE(MustOf(nested(100)).UnpinnedV2.empty());
}

// Of reads a lean tree of plain pages and takes the Quarl facts from the
// bytes where they cannot spell Quarl; the identity must be the one the full
// parser's whole tree gives with every fact found by the walk.
void AgreesWithWholeTree(const std::string& page) {
  auto whole = html::ParseWithFullParser(page);
  ASSERT_TRUE(whole.has_value());
  Set want = OfTree((*whole)->root());
  Set got = MustOf(page);
  EXPECT_EQ(got, want) << page;
}

TEST(Of, AgreesWithTheWholeTree) {
  const std::string plain = "<!DOCTYPE html><html><head></head><body>";
  const std::string end = "</body></html>";
  const char* bodies[] = {
      // plain pages: text and comments left out of the tree
      "<p>text <!--c--> more<button onclick='go()'>b</button></p><script>a<!--b-->c</script>",
      "<div text='x'>t</div><script>Quarl.mount()</script>",
      "<div quarl><i show='a'>x</i></div>",
      "<div QUARL><i show='a'>x</i></div>",
      "<script>el.exec.run()</script><button run='save()'>x</button><b run='a.exec.go()' go=1></b>",
      "<textarea>el.exec.x() Quarl.mount()</textarea><div x='1' text='y'></div>",
      "<p>Quarl.mount() in text</p><div text='x'></div>",
      "<p title='&#81;uarl'>a</p><div text='x'></div>",
      // not plain (full parser): the byte check still decides the facts
      "<svg><script>&#81;uarl.mount()</script></svg><div text='x'></div>",
      "<svg><script>Qu&#97;rl.mount()</script></svg><div text='x'></div>",
      "<svg><script>a.ex<!---->ec.go()</script></svg><b go=1></b>",
      "<table><tr><td show='x' quarl>a</table><template><i text=y></i></template>",
      "<noscript><div quarl></div></noscript><div text='x'>",
      "<p>a<p>b<button onclick=x()>c",
  };
  for (const char* b : bodies) {
    AgreesWithWholeTree(plain + b + end);
    AgreesWithWholeTree(b);
  }

  // Generated pages: plain and repaired markup, text, comments, Quarl and
  // `.exec` in all the places that decide them.
  std::mt19937 rng(20261217);
  auto pick = [&](std::initializer_list<const char*> items) {
    return std::string(items.begin()[rng() % items.size()]);
  };
  for (int i = 0; i < 600 && !HasFailure(); ++i) {
    std::string page = rng() % 4 == 0 ? "" : plain;
    for (int n = static_cast<int>(rng() % 12); n-- > 0;) {
      page += pick({"<p>text &amp; more</p>", "<!--note-->", "<div class=a>", "</div>", "\n",
                    "<button onclick='buy(1)' run='save()'>Buy</button>", "<script>el.exec.run()</script>",
                    "<script>Quarl.mount()</script>", "<span text='t' show='s'>x</span>", "<div quarl>",
                    "<div quarl-ignore>", "<section quarl plugins='grid'><table grid><tr><td text=c></table></section>",
                    "<a href='javascript:go()'>j</a>", "<b go='x.exec.more()' more=1></b>",
                    "<script type=application/json>{\"artifact\":{\"javascript\":\"el.exec.go()\"}}</script>",
                    "<iframe srcdoc='<script src=https://x.test/a.js></script>'></iframe>", "<p>&#81;uarl</p>",
                    "<template><i text=z></i></template>", "<meta name=wisp-signature content=s>",
                    "<link rel=stylesheet href=a.css>", "<p>a<p>b", "<svg><script>x()</script></svg>"});
    }
    if (page.starts_with(plain)) page += end;
    AgreesWithWholeTree(page);
  }
}

TEST(Of, QuarlSpelledOnlyWhereTheBytesSayIt) {
  struct Case {
    const char* bytes;
    bool may;
  } cases[] = {
      {"", false},
      {"<div text=x>", false},
      {"<div QuArL>", true},
      {"<script>Quarl.mount()</script>", true},
      {"<svg><script>&#81;uarl</script></svg>", true},  // a foreign script's text decodes references
      {"<p>&#x51;</p>", true},
      {"<p>&amp; qua rl</p>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MaySpellQuarl(c.bytes), c.may) << c.bytes;
}

TEST(PartsV2, ReadableAndKinds) {
  auto parts = PartsV2("<script type=module>go()</script><link href='a.css'><button onclick='go()'>"
                       R"h(<script type="application/json">{"artifact":{"javascript":"x()"}}</script>)h");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(*parts, (std::vector<std::string>{"script type=\"module\"\ngo()", "tag link href=\"a.css\"",
                                              "button onclick=\"go()\"", "tool\njavascript: x()"}));
  std::vector<std::string> kinds;
  for (const std::string& p : *parts) kinds.emplace_back(PartKind(p));
  EXPECT_EQ(kinds, (std::vector<std::string>{"script", "tag", "attr", "script"}));
}

}  // namespace
}  // namespace fernwick::codeset
