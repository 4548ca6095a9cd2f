#include "core/served/answers/stylesheets.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/served/answers/answers.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::servedfront {
namespace {

namespace fp = base::filepath;

// A served folder with notes.html and card.fernwick; the compiler stub
// answers "css:" and the markup, or fails on markup holding "boom".
class StylesheetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fw-stylesheets-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = *fp::EvalSymlinks(tmpl);
    ASSERT_TRUE(base::WriteFile(dir + "/notes.html", "<p class=\"prose\">n</p>"));
    ASSERT_TRUE(base::WriteFile(dir + "/card.fernwick", "<p class=\"flex\">c</p>"));
    ASSERT_TRUE(base::WriteFile(dir + "/bad.html", "boom"));
  }
  void TearDown() override { (void)base::RemoveAll(dir); }

  Stylesheets Make() {
    return Stylesheets(dir, [this](const std::string& markup) -> base::Result<std::string> {
      ++compiles;
      if (markup.find("boom") != std::string::npos) return base::Fail("tailwind: compile failed");
      return "css:" + markup;
    });
  }

  std::string dir;
  std::atomic<int> compiles{0};
};

TEST_F(StylesheetsTest, AnswersByName) {
  Stylesheets s = Make();
  struct Case {
    std::string path;
    int status;
    std::string body;
  } cases[] = {
      {"/tailwindcss/notes.css", 200, "css:<p class=\"prose\">n</p>"},
      {"/tailwindcss/card.css", 200, "css:<p class=\"flex\">c</p>"},  // from the .fernwick page
      {"/tailwindcss/missing.css", 200, ""},                           // no page: an empty stylesheet
      {"/tailwindcss/bad.css", 200, ""},                               // a failed compile too
      {"/tailwindcss/.x.css", 403, ""},
      {"/tailwindcss/a/../../x.css", 400, ""},  // the path rules refuse ".." as malformed
      {"/tailwindcss/%zz.css", 400, ""},
  };
  for (const Case& c : cases) {
    Stylesheets::Answer a = s.Serve(c.path);
    EXPECT_EQ(a.status, c.status) << c.path;
    EXPECT_EQ(a.bytes(), c.body) << c.path;
  }
  // The compiled stylesheets are kept in the folder's bookkeeping folder.
  EXPECT_EQ(base::ReadFile(dir + "/.corvanta/tailwindcss/notes.css").value_or(""), "css:<p class=\"prose\">n</p>");
  EXPECT_FALSE(base::Exists(dir + "/.corvanta/tailwindcss/missing.css"));
}

TEST_F(StylesheetsTest, AKeptStylesheetIsServedWithoutCompiling) {
  Stylesheets s = Make();
  ASSERT_EQ(s.Serve("/tailwindcss/notes.css").status, 200);
  int after_first = compiles.load();
  ASSERT_TRUE(base::WriteFile(dir + "/notes.html", "<p class=\"other\">n</p>"));
  EXPECT_EQ(s.Serve("/tailwindcss/notes.css").bytes(), "css:<p class=\"prose\">n</p>");
  EXPECT_EQ(compiles.load(), after_first);
}

// A kept output is answered with its entity tag; a rewrite of the same size
// with its old times set back, and an output put in its place, are seen.
TEST_F(StylesheetsTest, AKeptOutputIsAnsweredWithItsTagUntilItsFileChanges) {
  Stylesheets s = Make();
  const std::string out = dir + "/.corvanta/tailwindcss/notes.css";
  ASSERT_TRUE(base::MkdirAll(fp::Dir(out), 0755));
  const struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
  struct Step {
    const char* what;
    std::string css;
    bool rename;
  } steps[] = {{"kept", "css:one", false}, {"rewritten in place", "css:two", false}, {"replaced", "css:six", true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.rename) {
      ASSERT_TRUE(base::WriteFile(out + ".next", step.css));
      ASSERT_EQ(::utimensat(AT_FDCWD, (out + ".next").c_str(), old, 0), 0);
      ASSERT_EQ(::rename((out + ".next").c_str(), out.c_str()), 0);
    } else {
      ASSERT_TRUE(base::WriteFile(out, step.css));
      ASSERT_EQ(::utimensat(AT_FDCWD, out.c_str(), old, 0), 0);
    }
    for (int i = 0; i < 3; ++i) {
      Stylesheets::Answer a = s.Serve("/tailwindcss/notes.css");
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(a.bytes(), step.css);
      EXPECT_EQ(a.etag, WeakEntityETag(step.css));
    }
  }
  EXPECT_EQ(compiles.load(), 0);
  ASSERT_EQ(::unlink(out.c_str()), 0);
  EXPECT_EQ(s.Serve("/tailwindcss/notes.css").bytes(), "css:<p class=\"prose\">n</p>");  // compiled anew
}

// The output folder reached through a link is refused wherever the link
// leads: outside, or back into the folder, where the compiled stylesheet
// would write over the folder's own notes.css. Nothing is written.
TEST_F(StylesheetsTest, AnOutputPathThroughALinkIsRefused) {
  struct Case {
    std::string what, link_at, target;
  } cases[] = {
      {"output folder outside", ".corvanta/tailwindcss", "/tmp"},
      {"output folder is the served folder", ".corvanta/tailwindcss", ".."},
      {"bookkeeping folder is the served folder", ".corvanta", "."},
      {"output file a link to a page's stylesheet", ".corvanta/tailwindcss/notes.css", "../../notes.css"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)base::RemoveAll(dir + "/.corvanta");
    ASSERT_TRUE(base::MkdirAll(fp::Dir(dir + "/" + c.link_at), 0755));
    ASSERT_TRUE(base::WriteFile(dir + "/notes.css", "mine"));
    ASSERT_EQ(::symlink(c.target.c_str(), (dir + "/" + c.link_at).c_str()), 0);
    {
      Stylesheets s = Make();
      EXPECT_EQ(s.Serve("/tailwindcss/notes.css").status, 403);
      s.Refresh("notes", "<p class=\"prose\">n</p>");
    }  // (the refresh is joined)
    EXPECT_EQ(*base::ReadFile(dir + "/notes.css"), "mine");
    (void)::unlink((dir + "/" + c.link_at).c_str());
  }
}

// A name answered from memory stops being so answered when what its path
// leads to changes: the output folder turned into a link outside (to a file
// of the same bytes, size and times) is refused, and a refresh asked for is
// waited for.
TEST_F(StylesheetsTest, AKeptNameIsAnsweredFromMemoryOnlyWhileItsPathLeadsToTheSameFile) {
  const std::string out_dir = dir + "/.corvanta/tailwindcss";
  const struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
  auto keep = [&](Stylesheets& s) {
    ASSERT_TRUE(base::MkdirAll(out_dir, 0755));
    ASSERT_TRUE(base::WriteFile(out_dir + "/notes.css", "css:kept"));
    ASSERT_EQ(::utimensat(AT_FDCWD, (out_dir + "/notes.css").c_str(), old, 0), 0);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(s.Serve("/tailwindcss/notes.css").bytes(), "css:kept");
  };
  {
    SCOPED_TRACE("folder linked outside");
    Stylesheets s = Make();
    keep(s);
    char tmpl[] = "/tmp/fw-stylesheets-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string outside = tmpl;
    ASSERT_TRUE(base::WriteFile(outside + "/notes.css", "css:kept"));
    ASSERT_EQ(::utimensat(AT_FDCWD, (outside + "/notes.css").c_str(), old, 0), 0);
    ASSERT_TRUE(base::RemoveAll(out_dir));
    ASSERT_EQ(::symlink(outside.c_str(), out_dir.c_str()), 0);
    Stylesheets::Answer a = s.Serve("/tailwindcss/notes.css");
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.bytes(), "");
    (void)base::RemoveAll(outside);
    ASSERT_EQ(::unlink(out_dir.c_str()), 0);
  }
  {
    SCOPED_TRACE("refreshed");
    Stylesheets s = Make();
    keep(s);
    const std::string page = "<p class=\"italic\">n</p>";
    ASSERT_TRUE(base::WriteFile(dir + "/notes.html", page));
    s.Refresh("notes", page);
    EXPECT_EQ(s.Serve("/tailwindcss/notes.css").bytes(), "css:" + page);
  }
}

// Four misses at once: two compile, the others wait for a place.
TEST_F(StylesheetsTest, AtMostTwoCompilesAtOnce) {
  std::mutex mu;
  std::condition_variable cv;
  int active = 0, most = 0;
  bool open = false;
  Stylesheets s(dir, [&](const std::string& markup) -> base::Result<std::string> {
    std::unique_lock lk(mu);
    most = std::max(most, ++active);
    cv.notify_all();
    cv.wait(lk, [&] { return open; });
    --active;
    return markup;
  });
  std::vector<std::thread> requests;
  for (int i = 0; i < 4; ++i) {
    std::string name = "p" + std::to_string(i);
    ASSERT_TRUE(base::WriteFile(dir + "/" + name + ".html", name));
    requests.emplace_back([&s, name] { EXPECT_EQ(s.Serve("/tailwindcss/" + name + ".css").bytes(), name); });
  }
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return active == 2; }));
    // A third would enter at once if nothing held it back.
    EXPECT_FALSE(cv.wait_for(lk, std::chrono::milliseconds(300), [&] { return active > 2; }));
    open = true;
  }
  cv.notify_all();
  for (auto& t : requests) t.join();
  EXPECT_EQ(most, 2);
}

// A refresh after a save writes the page's output; a request right after
// the refresh was asked for waits for it and gets the new output. A page
// that links another document's stylesheet never writes that one's output.
TEST_F(StylesheetsTest, ARefreshWritesTheOutputOfTheStoredPage) {
  Stylesheets s = Make();
  const std::string out = dir + "/.corvanta/tailwindcss/notes.css";
  ASSERT_TRUE(base::MkdirAll(fp::Dir(out), 0755));
  ASSERT_TRUE(base::WriteFile(out, "old"));
  const std::string page = "<p class=\"italic\">n</p>";
  ASSERT_TRUE(base::WriteFile(dir + "/notes.html", page));
  s.Refresh("notes", page);
  EXPECT_EQ(s.Serve("/tailwindcss/notes.css").bytes(), "css:" + page);
  EXPECT_EQ(*base::ReadFile(out), "css:" + page);

  s.Refresh("card", page);  // card.fernwick holds another page
  EXPECT_EQ(s.Serve("/tailwindcss/card.css").bytes(), "css:<p class=\"flex\">c</p>");

  std::vector<std::string> logged;
  std::mutex mu;
  s.SetLog([&](std::string_view l) {
    std::lock_guard lk(mu);
    logged.emplace_back(l);
  });
  s.Refresh("bad", "boom");
  EXPECT_EQ(s.Serve("/tailwindcss/bad.css").bytes(), "");
  std::lock_guard lk(mu);
  EXPECT_EQ(logged, (std::vector<std::string>{"compileTailwind failed (non-fatal): tailwind: compile failed"}));
}

// Saves in quick succession: while one refresh compiles, only the newest of
// the pages saved meanwhile waits; the output is that of the stored page.
TEST_F(StylesheetsTest, NewerMarkupReplacesTheWaitingRefresh) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> compiled;
  bool open = false;
  Stylesheets s(dir, [&](const std::string& markup) -> base::Result<std::string> {
    std::unique_lock lk(mu);
    compiled.push_back(markup);
    cv.notify_all();
    cv.wait(lk, [&] { return open; });
    return "css:" + markup;
  });
  s.Refresh("notes", "<p class='a'>1</p>");
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return compiled.size() == 1; }));
  }
  s.Refresh("notes", "<p class='b'>2</p>");
  s.Refresh("notes", "<p class='c'>3</p>");
  ASSERT_TRUE(base::WriteFile(dir + "/notes.html", "<p class='c'>3</p>"));
  {
    std::lock_guard lk(mu);
    open = true;
  }
  cv.notify_all();
  EXPECT_EQ(s.Serve("/tailwindcss/notes.css").bytes(), "css:<p class='c'>3</p>");
  std::lock_guard lk(mu);
  EXPECT_EQ(compiled, (std::vector<std::string>{"<p class='a'>1</p>", "<p class='c'>3</p>"}));
}

}  // namespace
}  // namespace fernwick::servedfront
