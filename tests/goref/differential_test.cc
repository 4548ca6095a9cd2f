// The differential test against Go: reference.go (built with Debian's Go,
// which scripts/setup installs) and goref_ours read the same generated
// corpus (corpus.h) and print one line per input; every line must be the
// same, except for the accepted version differences below.
//
// Accepted version differences. Each rewrites Go's field to what a newer Go
// prints, and applies only where the lines differ:
//
//  1. Unicode version of %q (strconv.Quote, and so every quoted text in an
//     error). Go 1.19 and 1.20 carry Unicode 13.0 tables and escape the
//     characters that Unicode 14.0 and 15.0 assigned ("\u0870"); Go 1.21 and
//     later, like us, carry Unicode 15.0 and print them. Applies to quote
//     lines and error texts: an escape of a code point whose age (Debian's
//     DerivedAge.txt) is newer than Go's unicode.Version becomes the
//     character.
//  2. U+0008 and U+000C in JSON strings. Go before 1.22 writes them "\u0008"
//     and "\u000c"; Go 1.22 and later, like us, write "\b" and "\f".
//     Applies to json lines.
//
// A failure lists the first differing inputs with both lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "tests/goref/corpus.h"
#include "tests/goref/lines.h"

namespace goref {
namespace {

constexpr char kDerivedAge[] = "/usr/share/unicode/DerivedAge.txt";

// "13.0.0" as 13 * 1000 + 0: major and minor are enough for ages.
int VersionNumber(std::string_view v) {
  std::vector<std::string> parts = base::Split(v, ".");
  if (parts.size() < 2) return -1;
  return std::atoi(parts[0].c_str()) * 1000 + std::atoi(parts[1].c_str());
}

// The code points whose age is after `after` and up to `upto`.
base::Result<std::set<char32_t>> AssignedBetween(int after, int upto) {
  auto text = TRY(base::ReadFile(kDerivedAge));
  std::set<char32_t> out;
  std::vector<std::string> lines = base::Split(text, "\n");
  for (const std::string& whole : lines) {
    std::string_view line = std::string_view(whole).substr(0, whole.find('#'));
    size_t semi = line.find(';');
    if (semi == std::string_view::npos) continue;
    int age = VersionNumber(base::TrimSpace(line.substr(semi + 1)));
    if (age <= after || age > upto) continue;
    std::string range = base::TrimSpace(line.substr(0, semi));
    size_t dots = range.find("..");
    char32_t lo = std::strtoul(range.substr(0, dots).c_str(), nullptr, 16);
    char32_t hi = dots == std::string_view::npos ? lo
                                                 : std::strtoul(range.substr(dots + 2).c_str(), nullptr, 16);
    for (char32_t c = lo; c <= hi; c++) out.insert(c);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks the escapes of a quoted text (Go's %q or a JSON string: a backslash
// always starts an escape) and lets replace rewrite "\uXXXX" and
// "\UXXXXXXXX" escapes: it gets the code point and gives the replacement,
// or "" to keep the escape.
template <typename F>
std::string RewriteEscapes(std::string_view s, F replace) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    size_t digits = s[i + 1] == 'u' ? 4 : s[i + 1] == 'U' ? 8 : 0;
    char32_t c = 0;
    bool ok = digits > 0 && i + 2 + digits <= s.size();
    for (size_t k = 0; ok && k < digits; k++) {
      int d = HexDigit(s[i + 2 + k]);
      ok = d >= 0;
      c = c << 4 | static_cast<char32_t>(d);
    }
    std::string with = ok ? replace(c) : std::string();
    if (!with.empty()) {
      out += with;
      i += 1 + digits;
    } else {
      out.append(s.substr(i, 2));  // the escape's first two bytes; the rest copies as is
      i++;
    }
  }
  return out;
}

struct Rules {
  std::set<char32_t> newer_unicode;  // rule 1: characters Go's tables do not know
};

// Go's fields rewritten by the accepted differences that apply to kind.
std::vector<std::string> Accept(std::string_view kind, std::vector<std::string> go, const Rules& rules) {
  auto unicode_rule = [&](std::string& f) {
    f = RewriteEscapes(f, [&](char32_t c) {
      return rules.newer_unicode.contains(c) ? base::EncodeRune(c) : std::string();
    });
  };
  if (kind == "quote") {
    for (std::string& f : go) unicode_rule(f);
  } else if (kind == "json") {
    for (size_t i = 1; i < go.size(); i++) {
      go[i] = RewriteEscapes(go[i], [](char32_t c) {
        return c == 0x08 ? std::string("\\b") : c == 0x0C ? std::string("\\f") : std::string();
      });
    }
  } else {
    for (size_t i = 1; i < go.size(); i++) {
      if (go[i - 1] == "error") unicode_rule(go[i]);
    }
  }
  return go;
}

void RunDifferential(std::string_view kind) {
  const std::string go_bin = GOREF_GO;
  ASSERT_FALSE(go_bin.empty()) << "go was not found when the build was configured: scripts/setup installs "
                                  "Debian's golang-go; configure again after it";
  ASSERT_TRUE(base::Exists(go_bin)) << go_bin << " was not built";

  std::vector<std::string> inputs = Inputs(kind);
  std::string corpus = CorpusText(kind, inputs);
  auto run = [&](const std::string& bin) -> std::vector<std::string> {
    auto r = base::Run(std::vector<std::string>{bin}, corpus, std::chrono::seconds(240));
    EXPECT_TRUE(r.has_value()) << bin << ": " << r.error().message();
    if (!r) return {};
    EXPECT_TRUE(r->status.ok()) << bin << ": " << r->status.ToString() << "\n" << r->err.substr(0, 2000);
    std::vector<std::string> lines = base::Split(r->out, "\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  };
  std::vector<std::string> go = run(go_bin);
  std::vector<std::string> ours = run(GOREF_OURS);
  ASSERT_EQ(go.size(), inputs.size() + 1) << "Go printed another number of lines than inputs";
  ASSERT_EQ(ours.size(), inputs.size() + 1) << "goref_ours printed another number of lines than inputs";

  // "go go1.19.8 unicode 13.0.0" and "ours unicode 15.0.0".
  std::vector<std::string> go_head = base::Split(go[0], " ");
  ASSERT_EQ(go_head.size(), 4u) << go[0];
  int go_unicode = VersionNumber(go_head[3]);
  int our_unicode = VersionNumber(base::PrintableUnicodeVersion());
  Rules rules;
  if (go_unicode < our_unicode) {
    auto newer = AssignedBetween(go_unicode, our_unicode);
    ASSERT_TRUE(newer.has_value()) << "Debian's unicode-data is needed (scripts/setup installs it): "
                                   << newer.error().message();
    rules.newer_unicode = std::move(*newer);
  }

  size_t same = 0, accepted = 0;
  std::vector<std::string> faults;
  size_t fault_count = 0;
  for (size_t i = 0; i < inputs.size(); i++) {
    const std::string& g = go[i + 1];
    const std::string& o = ours[i + 1];
    if (g == o) {
      same++;
      continue;
    }
    std::vector<std::string> of = SplitLine(o);
    if (Accept(kind, SplitLine(g), rules) == of) {
      accepted++;
      continue;
    }
    fault_count++;
    if (faults.size() < 25) {
      faults.push_back(fmt::format("input {}\n  go:   {}\n  ours: {}", base::Quote(inputs[i]), g, o));
    }
  }
  std::cout << fmt::format("{}: {} inputs against {}: {} the same, {} accepted version differences, {} faults\n",
                           kind, inputs.size(), go_head[1], same, accepted, fault_count);
  EXPECT_EQ(fault_count, 0u) << fmt::format("{}", fmt::join(faults, "\n"));
}

TEST(GoReference, Quote) { RunDifferential("quote"); }
TEST(GoReference, URL) { RunDifferential("url"); }
TEST(GoReference, HostPort) { RunDifferential("hostport"); }
TEST(GoReference, Escape) { RunDifferential("escape"); }
TEST(GoReference, JSON) { RunDifferential("json"); }

// The accepted differences rewrite only what they name.
TEST(GoReference, AcceptedDifferencesAreNarrow) {
  Rules rules;
  rules.newer_unicode = {0x870};
  EXPECT_EQ(Accept("quote", {R"("\u0870\u0378\\u0870")"}, rules),
            std::vector<std::string>{"\"\u0870\\u0378\\\\u0870\""});
  // In a URL line only the error text is rewritten.
  EXPECT_EQ(Accept("url", {"ok", R"(\u0870)", "error", R"(parse "\u0870")"}, rules),
            (std::vector<std::string>{"ok", R"(\u0870)", "error", "parse \"\u0870\""}));
  EXPECT_EQ(Accept("json", {"ok", R"(["\u0008\u000c\u000b\\u0008"])"}, rules),
            (std::vector<std::string>{"ok", R"(["\b\f\u000b\\u0008"])"}));
  // A quote line is not touched by the JSON rule.
  EXPECT_EQ(Accept("quote", {R"("\u0008")"}, rules), std::vector<std::string>{R"("\u0008")"});
}

}  // namespace
}  // namespace goref
