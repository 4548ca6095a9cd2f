#include "core/program/sites/kept_code.h"

#include <gtest/gtest.h>

#include "core/trust/code_identity/codeset.h"
#include "lib/base/file_util.h"

namespace fernwick::flows {
namespace {

constexpr char kKeptPage[] = "<!DOCTYPE html><html><body><button onclick=\"a()\">Go</button><p>Hi</p></body></html>";

std::optional<std::string> CodeOf(std::string_view bytes) {
  auto set = codeset::Of(bytes);
  if (!set || (set->Parts == 0 && set->PartsV2 == 0)) return std::nullopt;
  return tier::BoundCode(*set);
}

struct KeptFixture {
  base::ScopedTempDir tmp;
  base::FakeClock clock;
  std::string path = tmp.Sub("plan.html");
  tier::Tier tier = tier::Tier::kMine;
  bool path_trusted = false;
  std::vector<std::string> trusted;
  KeptCode kept{KeptCode::Env{
      .clock = &clock,
      .verdict = [this](const std::string&) { return tier::Verdict{.tier = tier}; },
      .path_trusted = [this](const std::string&) { return path_trusted; },
      .code_of = [](const std::string&, std::string_view bytes) { return CodeOf(bytes); },
      .read = [](const std::string& p) { return base::ReadFile(p); },
      .trust_code =
          [this](const std::string& code, const std::string&) {
            trusted.push_back(code);
            return base::Ok();
          },
  }};
  KeptFixture() { EXPECT_TRUE(base::WriteFile(path, kKeptPage)); }
  void Edit() {
    kept.NoteResult(path, "<button onclick=\"a()\">Go</button>", "button", "<button onclick=\"b()\">Go</button>");
  }
  static std::string Edited() {
    std::string page = kKeptPage;
    page.replace(page.find("a()"), 3, "b()");
    return page;
  }
};

TEST(KeptCode, TheEditedCodeIsTrustedAtItsSave) {
  KeptFixture f;
  f.Edit();
  ASSERT_FALSE(f.kept.Pending(f.path).empty());
  f.kept.NoteSaved(f.path, kKeptPage);  // the save without the edit
  EXPECT_TRUE(f.trusted.empty());
  f.kept.NoteSaved(f.path, KeptFixture::Edited());
  ASSERT_EQ(f.trusted.size(), 1u);
  EXPECT_EQ(f.trusted[0], *CodeOf(KeptFixture::Edited()));
  EXPECT_TRUE(f.kept.Pending(f.path).empty());
}

TEST(KeptCode, ExpiresAfterThirtyMinutes) {
  KeptFixture f;
  f.Edit();
  f.clock.Advance(std::chrono::minutes(31));
  f.kept.NoteSaved(f.path, KeptFixture::Edited());
  EXPECT_TRUE(f.trusted.empty());
  EXPECT_TRUE(f.kept.Pending(f.path).empty()) << "the stale entry is removed";
}

TEST(KeptCode, NothingIsKeptWhereTrustDoesNotHangOnTheCode) {
  struct Case {
    tier::Tier tier;
    bool path_trusted;
    std::string element, html;
  } cases[] = {
      {tier::Tier::kTeam, false, "<button onclick=\"a()\">Go</button>", "<button onclick=\"b()\">Go</button>"},
      {tier::Tier::kUnknown, false, "<button onclick=\"a()\">Go</button>", "<button onclick=\"b()\">Go</button>"},
      {tier::Tier::kMine, true, "<button onclick=\"a()\">Go</button>", "<button onclick=\"b()\">Go</button>"},
      // Only text changes: the code stays what it was.
      {tier::Tier::kMine, false, "<p>Hi</p>", "<p>Hello</p>"},
  };
  for (const Case& c : cases) {
    KeptFixture f;
    f.tier = c.tier;
    f.path_trusted = c.path_trusted;
    f.kept.NoteResult(f.path, c.element, "p", c.html);
    EXPECT_TRUE(f.kept.Pending(f.path).empty()) << c.element << " -> " << c.html;
  }
}

}  // namespace
}  // namespace fernwick::flows
