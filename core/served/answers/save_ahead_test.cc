#include "core/served/answers/save_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/shared/html_edits/start_tag.h"
#include "lib/base/beside.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/http/trickle_reader_for_test.h"

namespace fernwick::servedfront {
namespace {

std::string Rows(size_t size) {
  std::string out;
  for (int i = 0; out.size() < size; i++) out += "<p>row " + std::to_string(i) + "</p>\n";
  return out;
}

// Whatever comes before the start tag and however the body arrives, the
// page is the body as StripToken strips it; where the first block held the
// start tag, the digest and the temporary the save finds are those of the
// page's very bytes; else (or for a body past its claim) it finds none.
TEST(SaveAhead, ThePageIsTheStrippedBodyAndWhatWasMadeOfItIsItsOwn) {
  base::ScopedTempDir tmp;
  const std::string target = tmp.Sub("a.html");
  ASSERT_TRUE(base::WriteFile(target, "before"));
  const std::string rows = Rows(size_t{3} << 20);
  const std::string tag = "<html lang=\"en\" savetoken=\"t0k\" documentetag=\"0123456789abcdef\" class=\"x\">";
  const struct {
    const char* what;
    std::string body;
    size_t claim;
    bool made;
  } cases[] = {
      {"a plain page", "<!doctype html>" + tag + "<body>" + rows + "</body></html>", 0, true},
      {"a comment and a script first", "<!-- <html savetoken=\"no\"> --><script>var s='<html>'</script>" + tag + rows, 0, true},
      {"a start tag past the first block", "<!--" + std::string(100000, '-') + "-->" + tag + rows, 0, false},
      {"a body past its claim", tag + rows, 1 << 20, false},
      {"no start tag", rows, 0, false},
  };
  for (const auto& c : cases) {
    for (const size_t step : {size_t{65536}, size_t{999}}) {
      for (const bool followed : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(step) + (followed ? "" : ", not followed"));
        const size_t claim = c.claim ? c.claim : c.body.size();
        SaveAhead ahead(followed ? target : "", claim, /*follow=*/true);
        http::TrickleReader body(c.body, step);
        ASSERT_TRUE(ahead.Read(body));
        EXPECT_TRUE(ahead.StrippedPartUTF8());
        const std::string expected = htmlutil::StripToken(c.body);
        std::string page = ahead.Stripped() ? ahead.TakePage() : htmlutil::StripToken(ahead.TakePage());
        EXPECT_TRUE(page == expected);
        served::AtomicTemp* temp = ahead.Temp();
        const bool made = c.made && followed;
        EXPECT_EQ(temp != nullptr, made);
        EXPECT_EQ(ahead.Digest() != nullptr, made);
        if (!made) continue;
        EXPECT_EQ(ahead.Digest()->DigestOf(page), base::Sha256(expected));
        EXPECT_EQ(base::ReadFile(temp->path()).value(), expected);
        // The write given it puts the page in place.
        served::AtomicWriteOptions opts;
        opts.temp = temp;
        ASSERT_TRUE(served::AtomicWriteFile(target, page, opts));
        EXPECT_TRUE(base::ReadFile(target).value() == expected);
      }
    }
  }
  // Only the page is left in the folder: what nobody took went.
  EXPECT_EQ(base::ListDir(tmp.path()).value().size(), 1u);
}

// A page not followed still finds its temporary made beside the read,
// empty, and its write goes through it.
TEST(SaveAhead, APageNotFollowedFindsAnEmptyTemporaryMadeBeside) {
  base::ScopedTempDir tmp;
  const std::string target = tmp.Sub("a.html");
  const std::string body = "<html savetoken=\"t\"><body>" + Rows(100000) + "</body></html>";
  SaveAhead ahead(target, body.size(), /*follow=*/false);
  http::StringReader r(body);
  ASSERT_TRUE(ahead.Read(r));
  const std::string page = ahead.TakePage();
  EXPECT_EQ(page, htmlutil::StripToken(body));
  EXPECT_EQ(ahead.Digest(), nullptr);
  served::AtomicTemp* temp = ahead.Temp();
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->filled(), 0u);
  served::AtomicWriteOptions opts;
  opts.temp = temp;
  ASSERT_TRUE(served::AtomicWriteFile(target, page, opts));
  EXPECT_EQ(base::ReadFile(target).value(), page);
  EXPECT_EQ(base::ListDir(tmp.path()).value().size(), 1u);
}

// Where no thread takes the side work, the read neither waits for it nor
// loses the page: work no thread could start does nothing, and work no
// thread woke for runs once the bytes are all there.
TEST(SaveAhead, SideWorkNoThreadTakesNeitherStallsNorLosesThePage) {
  base::ScopedTempDir tmp;
  const std::string target = tmp.Sub("a.html");
  const std::string body = "<html savetoken=\"t\">" + Rows(size_t{2} << 20);
  for (const bool no_threads : {true, false}) {
    SCOPED_TRACE(no_threads ? "no thread takes work" : "the threads do not wake");
    no_threads ? base::RunBesideOnCallerForTest(true) : base::HoldBesideThreadsForTest(true);
    {
      SaveAhead ahead(target, body.size(), /*follow=*/true);
      http::TrickleReader r(body, 65536);
      ASSERT_TRUE(ahead.Read(r));
      const std::string page = ahead.TakePage();
      EXPECT_TRUE(page == htmlutil::StripToken(body));
      EXPECT_EQ(ahead.Temp() != nullptr, !no_threads);
      EXPECT_EQ(ahead.Digest() != nullptr, !no_threads);
      if (!no_threads) {
        EXPECT_EQ(ahead.Digest()->DigestOf(page), base::Sha256(page));
      }
    }
    base::RunBesideOnCallerForTest(false);
    base::HoldBesideThreadsForTest(false);
  }
}

// The bytes the strip takes away are looked at as sent: one that is not
// UTF-8 there is told, though the page left is.
TEST(SaveAhead, TheStrippedPartIsCheckedAsSent) {
  const std::string body = "<html savetoken=\"\xff\">" + Rows(200000);
  SaveAhead ahead("", body.size(), /*follow=*/true);
  http::StringReader r(body);
  ASSERT_TRUE(ahead.Read(r));
  EXPECT_TRUE(ahead.Stripped());
  EXPECT_FALSE(ahead.StrippedPartUTF8());
  EXPECT_EQ(ahead.TakePage(), htmlutil::StripToken(body));
}

}  // namespace
}  // namespace fernwick::servedfront
