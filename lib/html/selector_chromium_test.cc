// Differential test: our selector engine against Debian's chromium. The same
// generated pages (fixed seed) are parsed by chromium's DOMParser inside a
// headless chromium and queried with querySelectorAll; the page script writes
// the positions of the matches into the DOM, which --dump-dom prints.
//
// Two differences are ours by choice and accepted, each only in its exact
// form: chromium refuses the "s" attribute flag, which we keep; and chromium
// compares type and attribute names on SVG and MathML elements without regard
// to case, where we compare them as written. A difference is accepted as the
// second kind only when the plain reference matcher, told to fold those names,
// gives chromium's answer and, told not to, gives ours.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/base/process.h"
#include "lib/html/parse.h"
#include "lib/html/selector.h"
#include "lib/html/selector_testgen.h"

namespace html {
namespace {

constexpr char kChromium[] = "/usr/bin/chromium";
constexpr int kPages = 200;
constexpr int kSelectorsPerPage = 120;

// A JavaScript string literal that is safe inside a script element.
std::string JsString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '<' || u < 0x20) {
      out += fmt::format("\\u{:04x}", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

struct Case {
  std::string markup;
  std::vector<testing::RefList> trees;
  std::vector<std::string> texts;
};

std::string Harness(const std::vector<Case>& cases) {
  std::string data = "[";
  for (const Case& c : cases) {
    data += "[" + JsString(c.markup);
    for (const std::string& t : c.texts) data += "," + JsString(t);
    data += "],\n";
  }
  data += "]";
  return "<!DOCTYPE html><html><head><meta charset=utf-8></head><body><pre id=out></pre><script>\n"
         "const cases = " + data + ";\n"
         "const lines = [];\n"
         "for (const [markup, ...selectors] of cases) {\n"
         "  const doc = new DOMParser().parseFromString(markup, 'text/html');\n"
         "  const index = new Map();\n"
         "  Array.from(doc.getElementsByTagName('*')).forEach((e, i) => index.set(e, i));\n"
         "  for (const s of selectors) {\n"
         "    try { lines.push(Array.from(doc.querySelectorAll(s), e => index.get(e)).join(',')); }\n"
         "    catch (e) { lines.push('E'); }\n"
         "  }\n"
         "}\n"
         "document.getElementById('out').textContent = lines.join('\\n') + '\\nEND';\n"
         "</script></body></html>\n";
}

std::string Positions(const std::vector<const Node*>& found, const std::vector<const Node*>& elements) {
  std::string out;
  size_t k = 0;
  for (const Node* n : found) {
    while (k < elements.size() && elements[k] != n) k++;
    if (!out.empty()) out += ",";
    out += std::to_string(k);
  }
  return out;
}

TEST(SelectorChromium, AgreesOnGeneratedPages) {
  ASSERT_EQ(access(kChromium, X_OK), 0) << kChromium << " is missing: scripts/setup installs Debian's chromium";
  testing::Source src(50);
  std::vector<Case> cases;
  for (int p = 0; p < kPages; p++) {
    Case c;
    c.markup = testing::PageGen(&src).Page(20 + src.Below(60));
    for (int k = 0; k < kSelectorsPerPage; k++) {
      c.trees.push_back(testing::SelectorGen(&src, {.not_equals = false}).List());
      c.texts.push_back(testing::Write(c.trees.back()));
    }
    cases.push_back(std::move(c));
  }

  auto dir = std::filesystem::temp_directory_path() / fmt::format("fw-selector-chromium-{}", getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "harness.html", std::ios::binary) << Harness(cases);
  std::vector<std::string> argv = {kChromium,
                                   "--no-sandbox",
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + (dir / "profile").string(),
                                   "--dump-dom",
                                   "file://" + (dir / "harness.html").string()};
  auto run = base::Run(argv, "", std::chrono::seconds(180));
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(run.has_value()) << run.error().message();
  ASSERT_FALSE(run->timed_out) << "chromium did not finish";
  std::string_view dump = run->out;
  size_t open = dump.find("<pre id=\"out\">");
  size_t close = dump.find("</pre>");
  ASSERT_TRUE(open != std::string_view::npos && close != std::string_view::npos) << run->err.substr(0, 2000);
  std::string_view text = dump.substr(open + 14, close - open - 14);
  std::vector<std::string_view> lines;
  for (size_t at = 0; at <= text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_EQ(lines.size(), static_cast<size_t>(kPages * kSelectorsPerPage) + 1);
  ASSERT_EQ(lines.back(), "END");

  testing::RefMatcher standard, browser(/*fold_foreign_names=*/true);
  int same = 0, same_found = 0, exact_flag = 0, foreign_names = 0;
  std::vector<std::string> faults;
  size_t line = 0;
  for (const Case& c : cases) {
    auto doc = std::move(*Parse(c.markup));
    std::vector<const Node*> elements = testing::RefMatcher::Elements(doc->root());
    for (size_t k = 0; k < c.texts.size(); k++, line++) {
      std::string_view theirs = lines[line];
      auto sel = Selector::Parse(c.texts[k]);
      ASSERT_TRUE(sel.has_value()) << c.texts[k];
      std::vector<Node*> got = sel->QueryAll(doc->root());
      std::string ours = Positions({got.begin(), got.end()}, elements);
      if (ours == theirs) {
        same++;
        if (!ours.empty()) same_found++;
      } else if (theirs == "E" && testing::HasExactFlag(c.trees[k])) {
        exact_flag++;
      } else if (ours == Positions(standard.All(c.trees[k], doc->root()), elements) &&
                 theirs == Positions(browser.All(c.trees[k], doc->root()), elements)) {
        foreign_names++;
      } else if (faults.size() < 10) {
        faults.push_back(fmt::format("{}\n  ours:     {}\n  chromium: {}\n  page: {}", c.texts[k], ours, theirs,
                                     c.markup));
      } else {
        faults.push_back("");
      }
    }
  }
  for (const std::string& f : faults) {
    if (!f.empty()) ADD_FAILURE() << f;
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " results differ";
  // The generator must keep reaching both accepted kinds and mostly agree.
  EXPECT_GT(exact_flag, 0);
  EXPECT_GT(foreign_names, 0);
  EXPECT_GT(same, kPages * kSelectorsPerPage * 8 / 10);
  EXPECT_GT(same_found, same / 4);
  fmt::print(
      "selectors: {} agree with chromium ({} finding something), {} refused there for the s flag, {} differ by "
      "foreign name case\n",
      same, same_found, exact_flag, foreign_names);
}

}  // namespace
}  // namespace html
