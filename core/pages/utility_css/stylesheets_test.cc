// The utility-CSS route through a mounted site, with the real compiler
// behind a wrapper that counts its runs.
#include <fcntl.h>
#include <sys/stat.h>

#include <future>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "core/pages/server/mounted_site.h"
#include "core/carried/css_compiler/tailwind.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::server {
namespace {

namespace fp = base::filepath;
using testing::MountedSite;
using testing::RawResponse;

// Makes the compiler locator give program (none: no compiler) while it lives.
class ScopedCompiler {
 public:
  explicit ScopedCompiler(std::string program) {
    tailwind::SetLocator([program](const std::string&) -> base::Result<std::string> {
      if (program.empty()) return base::Fail(std::string(tailwind::kNoCompiler), tailwind::kCodeNoCompiler);
      return program;
    });
  }
  ~ScopedCompiler() { tailwind::SetLocator(nullptr); }
};

const std::string kPlan =
    "<html><body><article class=\"prose\"><input class='form-input ephemeral-drag:opacity-50'></article></body></html>";

class TailwindRoute : public MountedSite {
 protected:
  void SetUp() override {
    MountedSite::SetUp();
    runs = home.Outside("runs");
    wrapper = home.Outside("tailwind-wrapper");
    const std::string real = fp::Join(base::Getenv("FW_SOURCE_DIR"), "core/carried/css_compiler/compiler/tailwindcss");
    ASSERT_TRUE(base::WriteFile(wrapper, "#!/bin/sh\necho run >> '" + runs + "'\nexec '" + real + "' \"$@\"\n", 0755));
  }
  size_t Runs() {
    auto text = base::ReadFile(runs);
    return text ? base::Split(base::TrimSpace(*text), "\n").size() : 0;
  }
  std::string runs, wrapper;
};

TEST_F(TailwindRoute, CompilesOncePerContentAndRevalidates) {
  ScopedCompiler bin{wrapper};
  Open("notes/plan.html", kPlan);
  RawResponse a, b;
  std::thread t1([&] { a = Send("GET", "/tailwindcss/notes/plan.css"); });
  std::thread t2([&] { b = Send("GET", "/tailwindcss/notes/plan.css"); });
  t1.join();
  t2.join();
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(b.body, a.body);
  EXPECT_EQ(Runs(), 1u);
  for (const char* rule : {".prose {", ".form-input {", ".ephemeral-drag\\:opacity-50 {", ".hidden {", ".absolute {"})
    EXPECT_TRUE(base::Contains(a.body, rule)) << rule;
  const std::string etag = a.headers["etag"];
  EXPECT_TRUE(re2::RE2::FullMatch(etag, "\"[0-9a-f]{32}\"")) << etag;
  EXPECT_EQ(a.headers["content-type"], "text/css; charset=utf-8");
  EXPECT_EQ(a.headers["cache-control"], "no-cache");
  EXPECT_EQ(a.headers["vary"], "Referer");
  RawResponse again = Send("GET", "/tailwindcss/notes/plan.css", {{"If-None-Match", etag}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.headers["etag"], etag);

  // A restarted site answers from the cache in the configuration folder.
  StopHTTP();
  srv = Server::NewHosted(host, {}, reg, logger.get(), store.get());
  srv->SetInternalDir(home.Outside("config"));
  http_server.reset();
  {
    auto l = http::ListenTCP("127.0.0.1", port);
    ASSERT_TRUE(l);
    http::ServerOptions opts;
    opts.handler = srv->Handler();
    http_server = std::make_unique<http::Server>(opts);
    http_server->Serve(*l);
  }
  RawResponse restarted = Send("GET", "/tailwindcss/notes/plan.css");
  EXPECT_EQ(restarted.body, a.body);
  EXPECT_EQ(Runs(), 1u);

  // The asking page's classes win over the stylesheet's name.
  Open("notes/other.html", "<html><body class='underline'></body></html>");
  RawResponse other = Send("GET", "/tailwindcss/notes/plan.css", {{"Referer", "http://" + host + "/notes/other.html"}});
  EXPECT_TRUE(base::Contains(other.body, ".underline {"));
  EXPECT_FALSE(base::Contains(other.body, ".prose {"));
  EXPECT_NE(other.headers["etag"], etag);
  EXPECT_EQ(Runs(), 2u);

  // Changed classes: a new tag and a new compile.
  ASSERT_TRUE(base::WriteFile(home.At("notes/plan.html"), "<html><body class='italic'></body></html>"));
  RawResponse changed = Send("GET", "/tailwindcss/notes/plan.css", {{"If-None-Match", etag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_TRUE(base::Contains(changed.body, ".italic {"));
  EXPECT_EQ(Runs(), 3u);
}

// A page whose file stands as it was is answered from memory with its tag;
// a rewrite of the same size with its old modification time set back is
// still seen (the file's change time moved).
TEST_F(TailwindRoute, SettledPagesAnswerFromMemoryAndRewritesAreSeen) {
  ScopedCompiler bin{wrapper};
  Open("notes/plan.html", "<html><body class='italic'></body></html>");
  const std::string file = home.At("notes/plan.html");
  const struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  RawResponse first = Send("GET", "/tailwindcss/notes/plan.css");
  ASSERT_EQ(first.status, 200);
  EXPECT_TRUE(base::Contains(first.body, ".italic {"));
  for (int i = 0; i < 3; ++i) {
    RawResponse again = Send("GET", "/tailwindcss/notes/plan.css");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(again.headers["etag"], first.headers["etag"]);
    EXPECT_EQ(again.headers["cache-control"], "no-cache");
    RawResponse revalidated = Send("GET", "/tailwindcss/notes/plan.css", {{"If-None-Match", first.headers["etag"]}});
    EXPECT_EQ(revalidated.status, 304);
    EXPECT_EQ(revalidated.headers["etag"], first.headers["etag"]);
  }
  EXPECT_EQ(Runs(), 1u);
  // The same number of bytes, the same modification time.
  ASSERT_TRUE(base::WriteFile(file, "<html><body class='border'></body></html>"));
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  RawResponse changed = Send("GET", "/tailwindcss/notes/plan.css", {{"If-None-Match", first.headers["etag"]}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_TRUE(base::Contains(changed.body, ".border {"));
  EXPECT_FALSE(base::Contains(changed.body, ".italic {"));
  EXPECT_NE(changed.headers["etag"], first.headers["etag"]);
  EXPECT_EQ(Runs(), 2u);
}

// A settled page's stylesheet is answered from memory by its tag, even while
// a save holds the page; another file put in the page's place (same size,
// same times) is compiled anew, and a page that went away gets the empty
// stylesheet.
TEST_F(TailwindRoute, KeptStylesheetsFollowTheFileTheirPathLeadsTo) {
  ScopedCompiler bin{wrapper};
  auto doc = Open("notes/plan.html", "<html><body class='italic'></body></html>");
  const std::string file = home.At("notes/plan.html");
  const struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  RawResponse first = Send("GET", "/tailwindcss/notes/plan.css");
  ASSERT_EQ(first.status, 200);
  const std::string etag = first.headers["etag"];
  {
    // The requests run while the page's write lock is held; the lock is let
    // go before anything can end the test, so a request that waits for it
    // still ends.
    std::future<std::pair<RawResponse, RawResponse>> answer;
    bool answered = false;
    {
      std::lock_guard held(*doc);
      answer = std::async(std::launch::async, [&] {
        return std::pair{Send("GET", "/tailwindcss/notes/plan.css"),
                         Send("GET", "/tailwindcss/notes/plan.css", {{"If-None-Match", etag}})};
      });
      answered = answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    }
    EXPECT_TRUE(answered) << "a kept stylesheet waited for the page's write lock";
    auto [plain, revalidated] = answer.get();
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, first.body);
    EXPECT_EQ(plain.headers["etag"], etag);
    EXPECT_EQ(plain.headers["vary"], "Referer");
    EXPECT_EQ(plain.headers["content-type"], "text/css; charset=utf-8");
    EXPECT_EQ(revalidated.status, 304);
    EXPECT_EQ(revalidated.headers["etag"], etag);
  }
  EXPECT_EQ(Runs(), 1u);
  // Another file of the same size and times renamed into the page's place.
  const std::string next = home.At("notes/plan.next");
  ASSERT_TRUE(base::WriteFile(next, "<html><body class='border'></body></html>"));
  ASSERT_EQ(::utimensat(AT_FDCWD, next.c_str(), old, 0), 0);
  ASSERT_EQ(::rename(next.c_str(), file.c_str()), 0);
  RawResponse changed = Send("GET", "/tailwindcss/notes/plan.css", {{"If-None-Match", etag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_TRUE(base::Contains(changed.body, ".border {"));
  EXPECT_NE(changed.headers["etag"], etag);
  EXPECT_EQ(Runs(), 2u);
  // Gone.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  RawResponse gone = Send("GET", "/tailwindcss/notes/plan.css");
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.body, "");
  EXPECT_EQ(gone.headers["cache-control"], "no-store");
}

TEST_F(TailwindRoute, EmptyStylesheetsAndOtherPaths) {
  ScopedCompiler bin{""};
  Open("notes/plan.html", kPlan);
  Open("notes/second.html", "<html><body class='flex'></body></html>");
  for (const char* path : {"/tailwindcss/notes/plan.css", "/tailwindcss/notes/second.css", "/tailwindcss/notes/plan.css",
                           "/tailwindcss/none.css"}) {
    RawResponse r = Send("GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, "") << path;
    EXPECT_EQ(r.headers["cache-control"], "no-store") << path;
  }
  // Other paths are ordinary paths of the home folder.
  Open("tailwindcss/page.html", "<html></html>");
  home.Write("tailwindcss/logo.png", "PNG");
  RawResponse logo = Send("GET", "/tailwindcss/logo.png");
  EXPECT_EQ(logo.status, 200);
  EXPECT_EQ(logo.body, "PNG");
  size_t lines = 0;
  for (const auto& l : LogMessages()) {
    if (base::Contains(l, "Tailwind:")) {
      ++lines;
      EXPECT_EQ(l, "Tailwind: " + home.At("notes/plan.html") + ": tailwind: no compiler in this build");
    }
  }
  EXPECT_EQ(lines, 1u);
}

}  // namespace
}  // namespace fernwick::server
