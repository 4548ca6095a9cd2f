#include "app/screens/request/request_face.h"

#include <QVariantList>

#include <gtest/gtest.h>

#include "app/screens/request/request_face_testing.h"

namespace fernwick::app::screens {
namespace {

using model::ProgramRequest;
using testing::BodyFaceOf;
using K = ProgramRequest::Kind;

QStringList titles(const QVariantMap& face) {
  QStringList out;
  for (const QVariant& b : face.value("buttons").toList()) out << b.toMap().value("title").toString();
  return out;
}

TEST(RequestFace, TheDocumentFileAndFolderContents) {
  auto request = [](K kind, std::vector<std::string> answers) {
    ProgramRequest out;
    out.id = "r1";
    out.kind = kind;
    out.document = "/h/u/Team/notes.html";
    out.program = "python3";
    out.folder = "Design";
    out.path = "/h/u/Team/run.sh";
    out.revision = 2;
    out.answers = std::move(answers);
    return out;
  };
  struct Case {
    const char* name;
    ProgramRequest r;
    QString title, lead, note;
    bool card;
    QString cardTitle, cardPath, cardExtra;
    QStringList buttons;
  };
  ProgramRequest ai = request(K::teamDocument, {"deny", "allow-document"});
  ai.program = "ai-edit";
  ProgramRequest team = request(K::teamDocument, {"deny", "allow-document"});
  team.detail = "team";
  ProgramRequest risky = request(K::riskyFile, {"deny", "choose-file", "allow-anyway"});
  risky.detail = "downloaded";
  ProgramRequest riskyPlain = request(K::riskyFile, {"allow-anyway"});
  ProgramRequest again = request(K::folderReadAgain, {"deny", "trust-folder"});
  again.folder = "Trips\u202E";
  again.path = "/h/u/Trips";
  again.detail = "main-folder";
  ProgramRequest read = request(K::folderRead, {"deny", "trust-folder"});
  read.path = "/h/u/Design\tDocs";
  const std::vector<Case> cases = {
      {"AI editing: no card even with a path", ai, "Let notes.html use AI editing?",
       "This HTML file is in Design, a team folder where others can edit HTML files later.",
       "Team HTML files always ask one at a time.", false, "", "", "", {"Don't allow", "Allow for this HTML file"}},
      {"a team program with a changed page", team, "Let notes.html run \u201cpython3\u201d?",
       "From Design. Its editors can change this HTML file later.",
       "This page's code changed since you last allowed it.", true, "run.sh", "/h/u/Team/run.sh", "",
       {"Don't allow", "Allow for this HTML file"}},
      {"a downloaded file: no refusal button", risky, "Use this file?", "",
       "Programs that just arrived are the most common way to be tricked.", true, "run.sh", "/h/u/Team/run.sh",
       "It came from the internet.", {"Choose another", "Allow anyway"}},
      {"no reason, no third line; only what is offered", riskyPlain, "Use this file?", "",
       "Programs that just arrived are the most common way to be tricked.", true, "run.sh", "/h/u/Team/run.sh", "",
       {"Allow anyway"}},
      {"its own folder, the override character dropped", again, "Trust the folder notes.html is in?", "",
       "HTML files there will save, link to each other and keep one address.", true, "Trips",
       "/h/u/Trips \u00b7 This is one of your main folders.", "", {"Don't allow", "Trust Trips"}},
      {"a folder read without allow-once, a tab in its path", read, "Let notes.html read a folder?", "",
       "Allow once lasts as long as this HTML file can save. Trust lets every HTML file in Design save and link.",
       true, "Design", "/h/u/Design Docs", "", {"Don't allow", "Trust this folder"}},
  };
  for (const Case& c : cases) {
    const QVariantMap face = BodyFaceOf(c.r);
    EXPECT_TRUE(face.value("found").toBool()) << c.name;
    EXPECT_EQ(face.value("title").toString(), c.title) << c.name;
    EXPECT_EQ(face.value("lead").toString(), c.lead) << c.name;
    EXPECT_EQ(face.value("note").toString(), c.note) << c.name;
    const QVariantMap card = face.value("card").toMap();
    EXPECT_EQ(!card.isEmpty(), c.card) << c.name;
    EXPECT_EQ(card.value("title").toString(), c.cardTitle) << c.name;
    EXPECT_EQ(card.value("path").toString(), c.cardPath) << c.name;
    EXPECT_EQ(card.value("extra").toString(), c.cardExtra) << c.name;
    EXPECT_EQ(card.value("warn").toBool(), c.r.kind == K::riskyFile) << c.name;
    EXPECT_EQ(titles(face), c.buttons) << c.name;
  }
}

TEST(RequestFace, AGoneItemOrQuestionIsNotFoundAndTheKeyFollowsTheRevision) {
  ProgramRequest r;
  r.id = "r1";
  r.kind = K::folderRead;
  r.revision = 3;
  r.answers = {"deny"};
  EXPECT_EQ(BodyFaceOf(r).value("key").toString(), "r1#3");
  EXPECT_EQ(BodyFaceOf(r).value("counter").toString(), "");
  model::HostSnapshot s;
  s.requests = {r};
  s.waiting = {{.id = "w1", .kind = model::WaitingItem::Kind::programRequest, .title = "t"}};
  EXPECT_FALSE(RequestBodyFace(s, "w1").value("found").toBool());  // no subject
  EXPECT_FALSE(RequestBodyFace(s, "w2").value("found").toBool());
  s.waiting[0].subjectID = "r9";
  EXPECT_FALSE(RequestBodyFace(s, "w1").value("found").toBool());
}

}  // namespace
}  // namespace fernwick::app::screens
