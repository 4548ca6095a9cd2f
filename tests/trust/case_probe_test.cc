// Letter case of paths against the running program on a volume where case
// counts: two names of one file in one folder are no sign that the volume
// ignores case, so notes.html and Notes.html elsewhere stay two documents
// with answers of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {

class CaseProbe : public ServingTest {};

TEST_F(CaseProbe, AHardLinkedPairKeepsNotesAndNotesApart) {
  StandInZenity zenity;
  zenity.Install(f);
  Put("lib/x.json", "{\"x\":1}");
  const std::string script = "<script>fetch('../lib/x.json')</script>";
  const std::string index = Put("pair/index.html", "<!doctype html><p>index</p>" + script + "\n");
  ASSERT_EQ(::link(index.c_str(), (f.home + "/pair/INDEX.HTML").c_str()), 0);
  const std::string lower = Put("notes/notes.html", "<!doctype html><p>lower</p>" + script + "\n");
  const std::string upper = Put("notes/Notes.html", "<!doctype html><p>upper</p>" + script + "\n");
  Launch({index, upper, lower});
  zenity.AnswerAll(1);

  // Each document is asked about on its own, and "Don't allow" for
  // Notes.html is not an answer for notes.html.
  for (size_t n : {0, 1, 2}) {
    const SiteURL page = Opened(n);
    RawAnswer a = Get(page.host, "/lib/x.json", Subresource("empty", "http://" + page.host + page.path));
    EXPECT_EQ(a.status, 403);
    const std::string& doc = n == 0 ? index : n == 1 ? upper : lower;
    EXPECT_TRUE(host->WaitForLine("Document deny-document: " + doc)) << doc;
  }
  EXPECT_EQ(zenity.Questions().size(), 3u);
}

}  // namespace
}  // namespace fernwick::testing
