#include "core/agents/ai_edit/app_read.h"

#include <gtest/gtest.h>

namespace fernwick::aiedit {
namespace {

TEST(AppRead, CleanHost) {
  struct Case {
    std::string in, host;
  } cases[] = {
      {" Api.Example.COM. ", "api.example.com"},
      {"https://user@cdn.example.net:8080/path?q#f", "cdn.example.net"},
      {"wss://live.example.org", "live.example.org"},
      {"https://cdn.example.net:80x/", ""},
      {"localhost", ""},
      {"-bad.example.com", ""},
      {"bad-.example.com", ""},
      {"a..example.com", ""},
      {"under_score.example.com", ""},
      {std::string(64, 'a') + ".example.com", ""},
      {std::string(63, 'a') + ".example.com", std::string(63, 'a') + ".example.com"},
      {"example.com/path", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanHost(c.in), c.host) << c.in;
}

TEST(AppRead, HostOnLine) {
  struct Case {
    std::string line, host;
    bool on;
  } cases[] = {
      {"fetch('https://API.example.com/x')", "api.example.com", true},
      {"see example.com.", "example.com", true},
      {"see example.com.au", "example.com", false},
      {"sub.example.com and nothing else", "example.com", false},
      {"sub.example.com or example.com:443", "example.com", true},
      {"example.com-cdn.net", "example.com", false},
      {"my_example.com", "example.com", false},
      {"example.com", "example.com", true},
      {"\"example.com\"", "example.com", true},
      {"example.co", "example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HostOnLine(c.line, c.host), c.on) << c.line;
}

// The reply holds the object from its first "{" to its last "}".
TEST(AppRead, ConfirmFindingsNeedsTheAskedObject) {
  const std::vector<std::string> lines = {"<script src=https://cdn.example.net/a.js></script>"};
  struct Case {
    std::string reply;
    bool ok;
    size_t found;
  } cases[] = {
      {R"(ok {"problems":[{"kind":"loadsCode","host":"cdn.example.net","line":1,"why":"src"}]} bye)", true, 1},
      {R"({"problems":null})", false, 0},
      {R"({"problems":{}})", false, 0},
      {R"({"issues":[]})", false, 0},
      {R"({"problems":[]} and a stray })", false, 0},
      {R"(} {"problems":[]})", true, 0},
      {R"({"problems":[{"kind":"loadsCode","host":"cdn.example.net","line":1.5}]})", true, 0},
  };
  for (const Case& c : cases) {
    auto r = ConfirmFindings(c.reply, lines);
    ASSERT_EQ(r.has_value(), c.ok) << c.reply;
    if (r) {
      EXPECT_EQ(r->size(), c.found) << c.reply;
    } else {
      EXPECT_EQ(r.error().message(), "the AI read did not answer in the asked form");
    }
  }
}

}  // namespace
}  // namespace fernwick::aiedit
