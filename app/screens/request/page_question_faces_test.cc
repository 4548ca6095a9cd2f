#include "app/screens/request/page_question_faces.h"

#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include "app/screens/request/request_face_testing.h"

namespace fernwick::app::screens {
namespace {

using model::ProgramRequest;
using testing::BodyFaceOf;
using QuestionKind = ProgramRequest::Kind;

QStringList listed(const QVariantList& list, const char* name) {
  QStringList out;
  for (const QVariant& b : list) out << b.toMap().value(name).toString();
  return out;
}

ProgramRequest pageQuestion(QuestionKind kind, std::string program, std::vector<std::string> answers) {
  ProgramRequest out;
  out.id = "r1";
  out.kind = kind;
  out.document = "/srv/u/Notes/plan.html";
  out.program = std::move(program);
  out.folder = "Notes";
  out.path = "/srv/u/Notes/tools/find.sh";
  out.revision = 1;
  out.answers = std::move(answers);
  return out;
}

// The texts of the six kinds, from the question's own answers.
TEST(PageQuestionFaces, TitlesLinesCardsAndOnlyTheOfferedButtons) {
  struct Case {
    const char* name;
    ProgramRequest r;
    QString content, title, lead, note;
    QStringList card;  // title, path, extra; empty for no card
    QStringList buttons;
  };
  ProgramRequest foundDirty = pageQuestion(QuestionKind::found, "find", {"allow-document", "deny"});
  foundDirty.path = "/srv/u/Notes/tools/fi\u202End.sh\n";
  ProgramRequest aiChange = pageQuestion(QuestionKind::aiTools, "ai-tools", {"deny", "choose-folder"});
  aiChange.detail = "change";
  aiChange.path = "/srv/u/Reviews";
  aiChange.folder = "Reviews";
  ProgramRequest aiRead = aiChange;
  aiRead.detail = "";
  ProgramRequest programFolder = aiChange;
  programFolder.program = "git-log";
  programFolder.answers = {"deny"};
  ProgramRequest noFolder = aiRead;
  noFolder.folder = "";
  noFolder.answers = {"choose-folder"};
  const QString runs = "A program runs as you. It can read, change or delete any file you can, and use the "
                       "internet. Allow only a program you trust.";
  const std::vector<Case> cases = {
      {"found: its file card, the allow button named for the file, both large", foundDirty, "FoundContent",
       "Let plan.html run a program?", "", runs,
       {"find.sh", "/srv/u/Notes/tools/find.sh", "Found in a folder where you keep programs."},
       {"Don't allow", "Allow find.sh"}},
      {"no file: the page's name for it", pageQuestion(QuestionKind::noFile, "todo\tsearch", {"deny", "choose-file"}), "",
       "Let plan.html run a program?",
       "Fernwick didn't find this program on your computer. The HTML file should come with instructions. If you're "
       "not sure, choose Don't allow: the HTML file still opens and saves.",
       "The HTML file calls it \u201ctodo search\u201d.", {}, {"Don't allow", "Choose a file\u2026"}},
      {"built in: its own name", pageQuestion(QuestionKind::builtinProgram, "file-convert", {"deny", "allow-document"}), "",
       "Let plan.html use Image converter?",
       "Image converter will work only for this HTML file and only inside Notes. After allowing, go back to the "
       "page and try again.",
       "", {}, {"Don't allow", "Allow for this HTML file"}},
      {"built in: another program's title", pageQuestion(QuestionKind::builtinProgram, "ai-tools", {"deny"}), "",
       "Let plan.html use AI agent?",
       "AI agent will work only for this HTML file and only inside Notes. After allowing, go back to the page and "
       "try again.",
       "", {}, {"Don't allow"}},
      {"AI tools, read and change", aiChange, "", "Which folder may your AI agent read and change for plan.html?",
       "Your AI agent can read, edit and create files in the folder you choose, and nothing outside it, to do what "
       "this page asks. It cannot run commands. Choose a folder whose changes you can undo, such as one kept in git.",
       "", {"Reviews", "/srv/u/Reviews", ""}, {"Don't allow", "Choose a folder\u2026"}},
      {"AI tools, read", aiRead, "", "Which folder may your AI agent read for plan.html?",
       "Your AI agent reads the folder you choose, and nothing outside it, to answer this page. It cannot change "
       "files or run commands. The page sees its answer.",
       "", {"Reviews", "/srv/u/Reviews", ""}, {"Don't allow", "Choose a folder\u2026"}},
      {"a program's folder", programFolder, "", "Which folder may the program git-log in plan.html read and change?",
       "The program can read, edit and create files only in the folder you choose. It cannot reach the internet or "
       "start other programs. Choose a folder whose changes you can undo, such as one kept in git.",
       "", {"Reviews", "/srv/u/Reviews", ""}, {"Don't allow"}},
      {"no folder named: no card", noFolder, "", "Which folder may your AI agent read for plan.html?",
       "Your AI agent reads the folder you choose, and nothing outside it, to answer this page. It cannot change "
       "files or run commands. The page sees its answer.",
       "", {}, {"Choose a folder\u2026"}},
  };
  for (const Case& c : cases) {
    const QVariantMap face = BodyFaceOf(c.r);
    ASSERT_TRUE(face.value("found").toBool()) << c.name;
    EXPECT_EQ(face.value("content").toString(), c.content) << c.name;
    EXPECT_EQ(face.value("title").toString(), c.title) << c.name;
    EXPECT_EQ(face.value("lead").toString(), c.lead) << c.name;
    EXPECT_EQ(face.value("note").toString(), c.note) << c.name;
    const QVariantMap card = face.value("card").toMap();
    const QStringList shown = card.isEmpty() ? QStringList()
                                             : QStringList{card.value("title").toString(), card.value("path").toString(),
                                                           card.value("extra").toString()};
    EXPECT_EQ(shown, c.card) << c.name;
    EXPECT_FALSE(card.value("warn").toBool()) << c.name;
    EXPECT_EQ(listed(face.value("buttons").toList(), "title"), c.buttons) << c.name;
    for (const QVariant& b : face.value("buttons").toList())
      EXPECT_EQ(b.toMap().value("large").toBool(), c.r.kind == QuestionKind::found) << c.name;
  }
}

TEST(PageQuestionFaces, FoundOffersTheScopesAndTheOtherFileItHas) {
  struct Case {
    std::vector<std::string> answers;
    QStringList options, titles;
    bool choosesFile;
  };
  const std::vector<Case> cases = {
      {{"deny", "allow-document", "allow-all-trusted", "choose-file"},
       {"allow-document", "allow-all-trusted"},
       {"Only plan.html", "All HTML files in my trusted folders"},
       true},
      {{"deny", "allow-all-trusted"}, {"allow-all-trusted"}, {"All HTML files in my trusted folders"}, false},
      {{"deny"}, {}, {}, false},
  };
  for (const Case& c : cases) {
    const QVariantMap face = BodyFaceOf(pageQuestion(QuestionKind::found, "find", c.answers));
    EXPECT_EQ(listed(face.value("options").toList(), "answer"), c.options) << c.answers.size();
    EXPECT_EQ(listed(face.value("options").toList(), "title"), c.titles) << c.answers.size();
    EXPECT_EQ(face.value("choosesFile").toBool(), c.choosesFile) << c.answers.size();
  }
  // The sample data offers every scope and another file.
  const QVariantMap sample = BodyFaceOf(pageQuestion(QuestionKind::found, "find", {}), true);
  EXPECT_EQ(listed(sample.value("options").toList(), "answer"), (QStringList{"allow-document", "allow-all-trusted"}));
  EXPECT_TRUE(sample.value("choosesFile").toBool());
  EXPECT_EQ(listed(sample.value("buttons").toList(), "answer"), (QStringList{"deny", "allow-document"}));
  const QVariantMap card = sample.value("card").toMap();
  EXPECT_EQ(card.value("tint").toString(), "amber");
  EXPECT_EQ(card.value("symbol").toString(), "terminal");
}

TEST(PageQuestionFaces, AnUnknownFileSaysWhatItCouldDoAndWhyItAsks) {
  ProgramRequest r = pageQuestion(QuestionKind::unknownDocument, "", {"deny-document", "claim-document", "allow-document"});
  r.document = "/srv/u/Downloads/invoice\u2066.html";
  r.path = "/srv/u/Downloads";
  r.detail = "downloaded";
  QVariantMap face = BodyFaceOf(r);
  EXPECT_EQ(face.value("content").toString(), "UnknownDocumentContent");
  EXPECT_EQ(face.value("title").toString(), "Allow invoice.html?");
  EXPECT_EQ(face.value("lead").toString(), "If you allow it, this page can:");
  EXPECT_EQ(face.value("canFolder").toString(), "Read and change every file in /srv/u/Downloads");
  EXPECT_EQ(face.value("notes").toStringList(),
            (QStringList{"This file was downloaded from the internet.",
                         "Fernwick remembers your choice until this file's code changes."}));
  // Wide buttons, granting first, whatever order the core lists them in.
  EXPECT_EQ(listed(face.value("buttons").toList(), "title"),
            (QStringList{"Allow for this HTML file", "This File Is Mine", "Don't allow"}));
  EXPECT_EQ(listed(face.value("buttons").toList(), "answer"),
            (QStringList{"allow-document", "claim-document", "deny-document"}));

  // A broken signature, a program asked about next, no claim offered, the
  // folder's name when there is no path.
  r.detail = "broken-signature";
  r.program = "export\u200b-csv";
  r.path = "";
  r.folder = "Drafts";
  r.answers = {"deny-document", "allow-document"};
  face = BodyFaceOf(r);
  EXPECT_EQ(face.value("canFolder").toString(), "Read and change every file in Drafts");
  EXPECT_EQ(face.value("notes").toStringList(),
            (QStringList{"This file's signature does not match its code.",
                         "Fernwick remembers your choice until this file's code changes.",
                         "If you allow this page, the question about running \u201cexport-csv\u201d comes next."}));
  EXPECT_EQ(listed(face.value("buttons").toList(), "title"), (QStringList{"Allow for this HTML file", "Don't allow"}));
}

TEST(PageQuestionFaces, AClaimShowsTheFirstChangedLinesAndAsksForThePhraseWhenTyped) {
  ProgramRequest r = pageQuestion(QuestionKind::claimDocument, "", {"deny", "allow"});
  r.typed = true;
  model::CodeChange change;
  change.diff.push_back("-\tconst a = 1;\u202e");
  for (int i = 1; i <= 400; ++i) change.diff.push_back("+ line " + std::to_string(i));
  r.codeChange = change;
  QVariantMap face = BodyFaceOf(r);
  EXPECT_EQ(face.value("content").toString(), "ClaimDocumentContent");
  EXPECT_EQ(face.value("title").toString(), "Treat plan.html as an HTML file you made?");
  EXPECT_TRUE(face.value("lead").toString().startsWith("Fernwick stops warning about this HTML file"));
  EXPECT_TRUE(face.value("note").toString().startsWith("Do not choose this if you did not write this HTML file"));
  const QStringList diff = face.value("diff").toStringList();
  ASSERT_EQ(diff.size(), 400);
  EXPECT_EQ(diff.front(), "-    const a = 1;");  // the tab kept as indentation, the override dropped
  EXPECT_EQ(diff.back(), "+ line 399");
  EXPECT_TRUE(face.value("diffCut").toBool());
  EXPECT_TRUE(face.value("needsPhrase").toBool());
  EXPECT_EQ(listed(face.value("buttons").toList(), "title"), (QStringList{"Not Now", "This File Is Mine"}));

  // The core's own cut, no phrase; no change at all shows no diff.
  change.diff.resize(3);
  change.diffCut = true;
  r.codeChange = change;
  r.typed = std::nullopt;
  face = BodyFaceOf(r);
  EXPECT_EQ(face.value("diff").toStringList().size(), 3);
  EXPECT_TRUE(face.value("diffCut").toBool());
  EXPECT_FALSE(face.value("needsPhrase").toBool());
  r.codeChange = std::nullopt;
  r.answers = {"allow"};
  face = BodyFaceOf(r);
  EXPECT_TRUE(face.value("diff").toStringList().isEmpty());
  EXPECT_FALSE(face.value("diffCut").toBool());
  EXPECT_EQ(listed(face.value("buttons").toList(), "title"), (QStringList{"This File Is Mine"}));
}

TEST(PageQuestionFaces, ThePhraseIsExactBarWhiteSpaceAtItsEnds) {
  RequestFace rules;
  EXPECT_TRUE(rules.phraseOK(" R HRINYKUJCK\n"));
  EXPECT_FALSE(rules.phraseOK("r hrinykujck"));
  EXPECT_FALSE(rules.phraseOK("R  HRINYKUJCK"));
  EXPECT_FALSE(rules.phraseOK(""));
}

}  // namespace
}  // namespace fernwick::app::screens
