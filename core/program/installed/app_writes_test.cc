// Writes made for an app: the app's own document written through full
// access is recorded as the app's write, and its echo on disk is not taken
// for an outside edit.
#include "core/program/installed/app_writes.h"

#include "core/program/installed/document_hooks.h"
#include "core/program/installed/install_fixture_testing.h"
#include "core/trust/code_identity/codeset.h"

namespace fernwick::installed {
namespace {

using AppWritesTest = testing::InstallAppTest;

constexpr char kWritten[] =
    R"(<html><body><script src="https://cdn.example.com/x.js"></script><script>let n = 9;</script></body></html>)";

TEST_F(AppWritesTest, AnAppsWriteOfItsDocumentIsItsOwnNotAnOutsideEdit) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) {
    x.owner = "elsewhere";
    x.code.reach = {"https://fonts.example.com"};
  }));
  const std::string code = codeset::Of(kWritten)->HashV2;

  // The write is noted before it happens; the watch sees it on disk first.
  NoteBeforeOwnWrite(a, r.document_path, kWritten);
  ASSERT_TRUE(base::WriteFile(r.document_path, kWritten));
  DocumentOutsideEdited(a, r.document_path, kWritten);
  pageapps::Record echo = *store().Get(r.id);
  EXPECT_FALSE(echo.code.edited);
  EXPECT_EQ(echo.code.pending, "");
  EXPECT_EQ(echo.code.reach, (std::vector<std::string>{"https://fonts.example.com"}));

  // Then the write is recorded: new code of an app from elsewhere waits for
  // the person, its recorded reach as it was.
  NoteAppWrite(a, r.document_path, kWritten);
  pageapps::Record wrote = *store().Get(r.id);
  EXPECT_EQ(wrote.code.pending, code);
  EXPECT_EQ(wrote.code.reach, (std::vector<std::string>{"https://fonts.example.com"}));

  // Other bytes are someone else's edit.
  DocumentOutsideEdited(a, r.document_path, "<html><body><script>let n = 10;</script></body></html>");
  EXPECT_NE(store().Get(r.id)->code.pending, code);
}

TEST_F(AppWritesTest, ThePersonsOwnAppTakesItsWrittenCode) {
  pageapps::Record r = Installed(Page("docs/notes.html", "Notes"));
  NoteBeforeOwnWrite(a, r.document_path, kWritten);
  ASSERT_TRUE(base::WriteFile(r.document_path, kWritten));
  // Written through another name of the same file.
  const std::string link = home + "/notes-link.html";
  ASSERT_TRUE(base::Symlink(r.document_path, link));
  NoteAppWrite(a, link, kWritten);
  pageapps::Record now = *store().Get(r.id);
  EXPECT_EQ(now.code.Current(), codeset::Of(kWritten)->HashV2);
  EXPECT_EQ(now.code.pending, "");
  // A failed write takes its note back; a file that is no app's records nothing.
  ForgetFailedOwnWrite(a, r.document_path, kWritten);
  EXPECT_FALSE(IsOwnAppWrite(a, r.document_path, kWritten));
  NoteAppWrite(a, home + "/docs/plain.txt", "text");
}

}  // namespace
}  // namespace fernwick::installed
