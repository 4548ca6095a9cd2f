// Document access for programs on a mounted site: conditions, the version
// that undoes each write, what the hooks hear, the ownership test and the
// refusals of data writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/pages/data/data_write.h"
#include "core/pages/server/mounted_site.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"

namespace fernwick::server {
namespace {

using testing::MountedSite;

const std::string kStored = "<!DOCTYPE html><html><body><p>one</p></body></html>";
const std::string kNext = "<!DOCTYPE html><html><body><p>two</p></body></html>";
const std::string kRulesTag =
    "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
    "{\"title\":\"h1\",\"items\":[\"li.item\",{\"name\":\".name\"}]}</script>";
const std::string kNotes = "<!DOCTYPE html><html><head>" + kRulesTag +
                           "</head><body><h1>Hello</h1><ul>"
                           "<li class=\"item\"><span class=\"name\">A</span></li>"
                           "<li class=\"item\"><span class=\"name\">B</span></li>"
                           "</ul></body></html>";

class ProgramAccess : public MountedSite {
 protected:
  void SetUp() override {
    MountedSite::SetUp();
    Hooks h;
    h.Confirm = [](const base::Context&, const Ask&) -> base::Result<Reply> { return Reply{"deny"}; };
    h.ExternalWrite = [this](const std::string& p, std::string_view bytes) {
      heard.push_back("external " + p + " " + std::string(bytes));
    };
    h.Saved = [this](const std::string& p, std::string_view) { heard.push_back("saved " + p); };
    srv->SetHooks(std::move(h));
  }
  size_t Versions(const session::File& doc) {
    doc.WaitPublications();
    auto list = store->Recent(doc.HistoryKey(), doc.Path(), -1);
    return list ? list->size() : 0;
  }

  std::vector<std::string> heard;
};

TEST_F(ProgramAccess, SaveTakesOnlyTheExactTagAndAnswersItsUndoVersion) {
  auto doc = Open("notes/plan.html", kStored);
  const std::string path = doc->Path();
  for (std::string cond : std::vector<std::string>{"*", "W/\"" + Tag(kStored) + "\"", Tag(kStored) + ", abc", "", " "}) {
    auto res = srv->programs().SaveDocument(path, DocumentSave{kNext, cond, "s1", nullptr});
    ASSERT_FALSE(res) << cond;
    ASSERT_TRUE(res.error().stale) << cond;
    EXPECT_EQ(res.error().err.message(), kErrStale);
    EXPECT_EQ(res.error().stale->etag, Tag(kStored));
  }
  EXPECT_EQ(*base::ReadFile(path), kStored);

  auto done = srv->programs().SaveDocument(path, DocumentSave{kNext, Tag(kStored), "s1", nullptr});
  ASSERT_TRUE(done) << done.error().err.message();
  EXPECT_EQ(done->etag, Tag(kNext));
  EXPECT_TRUE(done->changed);
  EXPECT_EQ(*store->Read(doc->HistoryKey(), path, done->replaced), kStored);
  EXPECT_EQ(heard, std::vector<std::string>{"external " + path + " " + kNext});
  const size_t versions = Versions(*doc);

  // The same bytes again write nothing and keep no version.
  auto same = srv->programs().SaveDocument(path, DocumentSave{kNext, Tag(kNext), "", nullptr});
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->changed);
  EXPECT_EQ(same->replaced, "");
  EXPECT_EQ(same->etag, Tag(kNext));
  EXPECT_EQ(Versions(*doc), versions);

  // A stale save carries the receipt of the save that wrote the stored bytes.
  auto stale = srv->programs().SaveDocument(path, DocumentSave{kStored, Tag(kStored), "", nullptr});
  ASSERT_FALSE(stale);
  ASSERT_TRUE(stale.error().stale);
  EXPECT_EQ(stale.error().stale->save_id, "s1");
}

TEST_F(ProgramAccess, SizeLimitsAndSaveIDs) {
  auto doc = Open("notes/plan.html", kStored);
  auto big = srv->programs().SaveDocument(doc->Path(), DocumentSave{std::string(kMaxSaveBytes + 1, 'x'), Tag(kStored), "", {}});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().err.message(), kErrTooLarge);
  // A Save-ID over 128 bytes is dropped; the save goes on.
  auto long_id = srv->programs().SaveDocument(doc->Path(), DocumentSave{kNext, Tag(kStored), std::string(129, 'a'), {}});
  ASSERT_TRUE(long_id);
  auto stale = srv->programs().SaveDocument(doc->Path(), DocumentSave{kStored, Tag(kStored), "", {}});
  ASSERT_TRUE(stale.error().stale);
  EXPECT_EQ(stale.error().stale->save_id, "");
  auto data = srv->programs().WriteData(doc->Path(), DataWrite{std::string(kMaxDataWriteBytes + 1, ' '), "", "", {}});
  EXPECT_EQ(data.error().err.message(), kErrTooLarge);
}

TEST_F(ProgramAccess, OwnershipIsTestedUnderTheLock) {
  const std::string loose = home.Write("notes/loose.html", kStored);
  auto unregistered = srv->programs().SaveDocument(loose, DocumentSave{kNext, Tag(kStored), "", {}});
  EXPECT_EQ(unregistered.error().err.message(), kErrNotHeld);
  EXPECT_EQ(srv->programs().KeepVersion(loose, "x").error().message(), kErrNotHeld);

  auto doc = Open("notes/plan.html", kStored);
  auto refused = srv->programs().SaveDocument(doc->Path(), DocumentSave{kNext, Tag(kStored), "", [] { return false; }});
  EXPECT_EQ(refused.error().err.message(), kErrNotHeld);
  auto data = srv->programs().WriteData(doc->Path(), DataWrite{"{}", "", Tag(kStored), [] { return false; }});
  EXPECT_EQ(data.error().err.message(), kErrNotHeld);
  // Registered anew between the call's start and the lock: a different registration.
  bool swapped = false;
  auto again = srv->programs().SaveDocument(doc->Path(), DocumentSave{kNext, Tag(kStored), "", [&] {
                                   if (!swapped) {
                                     swapped = true;
                                     reg->Unregister(doc->Path());
                                     (void)reg->Register(doc->Path(), session::ViaOpened);
                                   }
                                   return true;
                                 }});
  EXPECT_EQ(again.error().err.message(), kErrNotHeld);
  EXPECT_EQ(*base::ReadFile(doc->Path()), kStored);
  EXPECT_TRUE(heard.empty());
}

TEST_F(ProgramAccess, RestoreWritesTheVersionWithoutItsPageID) {
  const std::string with_id =
      "<!DOCTYPE html><html documentid=\"0c8b7a64-7b39-4f3e-9b8e-3f1c2d4e5a6b\" lang=en><body>old</body></html>";
  auto doc = Open("notes/plan.html", with_id);
  auto saved = srv->programs().SaveDocument(doc->Path(), DocumentSave{kNext, Tag(with_id), "", {}});
  ASSERT_TRUE(saved) << saved.error().err.message();
  auto restored =
      srv->programs().RestoreDocument(doc->Path(), saved->replaced, DocumentSave{"ignored", Tag(kNext), "", {}});
  ASSERT_TRUE(restored) << restored.error().err.message();
  EXPECT_EQ(*base::ReadFile(doc->Path()), "<!DOCTYPE html><html lang=en><body>old</body></html>");
  EXPECT_EQ(*store->Read(doc->HistoryKey(), doc->Path(), restored->replaced), kNext);

  EXPECT_EQ(srv->programs().RestoreDocument(doc->Path(), "nope", {}).error().err.message(),
            "server: \"nope\" is not a version name: invalid version name");
  EXPECT_EQ(srv->programs().RestoreDocument(doc->Path(), "a\tb", {}).error().err.message(),
            "server: \"a\\tb\" is not a version name: invalid version name");
  auto missing = srv->programs().RestoreDocument(doc->Path(), "2020-01-02-03-04-05-678+0000.html", {});
  EXPECT_TRUE(missing.error().err.message().starts_with(
      "server: version \"2020-01-02-03-04-05-678+0000.html\" of notes/plan.html: "))
      << missing.error().err.message();
}

TEST_F(ProgramAccess, VersionsOfUnregisteredAndDeletedFiles) {
  auto doc = Open("notes/plan.html", kStored);
  auto saved = srv->programs().SaveDocument(doc->Path(), DocumentSave{kNext, Tag(kStored), "", {}});
  ASSERT_TRUE(saved);
  auto kept = srv->programs().KeepVersion(doc->Path(), "<html>kept</html>");
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(*srv->programs().ReadDocumentVersion(doc->Path(), *kept), "<html>kept</html>");
  EXPECT_EQ(srv->programs().ReadDocument(doc->Path())->bytes, kNext);
  EXPECT_EQ(srv->programs().ReadDocument(doc->Path())->etag, Tag(kNext));

  // A deleted, unregistered file reads the history keyed by its path.
  doc->WaitPublications();
  ASSERT_TRUE(reg->Unregister(doc->Path()));
  ASSERT_TRUE(base::Remove(doc->Path()));
  EXPECT_EQ(*srv->programs().ReadDocumentVersion(doc->Path(), saved->replaced), kStored);
  EXPECT_FALSE(srv->programs().ReadDocumentVersion(doc->Path(), "x.html"));
  // A pipe in the file's place is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo(doc->Path().c_str(), 0600), 0);
  auto piped = srv->programs().ReadDocumentVersion(doc->Path(), saved->replaced);
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().message(), "server: " + doc->Path() + " is not a regular file");
}

TEST_F(ProgramAccess, DataReadsAndWrites) {
  auto plain = Open("notes/plain.html", kStored);
  EXPECT_EQ(srv->programs().ReadData(plain->Path()).error().err.message(), kErrNoApiRules);
  EXPECT_EQ(srv->programs().WriteData(plain->Path(), DataWrite{"{\"title\":\"x\"}", "", "*", {}}).error().err.message(),
            kErrNoApiRules);

  auto doc = Open("notes/list.html", kNotes);
  auto read = srv->programs().ReadData(doc->Path());
  ASSERT_TRUE(read) << read.error().err.message();
  EXPECT_EQ(read->bytes, "{\"title\":\"Hello\",\"items\":[{\"name\":\"A\"},{\"name\":\"B\"}]}");
  EXPECT_EQ(read->etag, Tag(kNotes));

  auto bad = srv->programs().WriteData(doc->Path(), DataWrite{"{nope", "", "", {}});
  ASSERT_TRUE(bad.error().data_refused);
  EXPECT_EQ(bad.error().data_refused->status, 400);
  EXPECT_EQ(bad.error().err.message(), "server: The request body is not valid JSON.");

  // Without the exact tag a write may not remove data.
  const std::string shrink = "{\"title\":\"\",\"items\":[{\"name\":\"A\"}]}";
  for (std::string cond : std::vector<std::string>{"W/\"" + Tag(kNotes) + "\"", "", "*"}) {
    auto refused = srv->programs().WriteData(doc->Path(), DataWrite{shrink, "", cond, {}});
    ASSERT_FALSE(refused) << cond << " " << *base::ReadFile(doc->Path());
    ASSERT_TRUE(refused.error().read_required) << refused.error().err.message();
    const ReadRequiredError& rr = *refused.error().read_required;
    EXPECT_EQ(refused.error().err.message(), kErrReadRequired);
    EXPECT_EQ(rr.message, "This write would remove data. Read the document first and send its etag as If-Match.");
    EXPECT_EQ(rr.etag, Tag(kNotes));
    EXPECT_EQ(rr.items, 1);
    EXPECT_EQ(rr.values, 1);
    EXPECT_EQ(rr.paths, std::vector<std::string>{"api.title"});
  }
  auto stale = srv->programs().WriteData(doc->Path(), DataWrite{shrink, "", "0000000000000000", {}});
  ASSERT_TRUE(stale.error().stale);
  EXPECT_EQ(stale.error().stale->etag, Tag(kNotes));
  EXPECT_EQ(*base::ReadFile(doc->Path()), kNotes);
  EXPECT_TRUE(heard.empty());

  auto wrote = srv->programs().WriteData(doc->Path(), DataWrite{shrink, "", Tag(kNotes), {}});
  ASSERT_TRUE(wrote) << wrote.error().err.message();
  EXPECT_TRUE(wrote->changed);
  EXPECT_FALSE(wrote->stale);
  const std::string now = *base::ReadFile(doc->Path());
  EXPECT_EQ(wrote->etag, Tag(now));
  EXPECT_EQ(*store->Read(doc->HistoryKey(), doc->Path(), wrote->replaced), kNotes);
  EXPECT_EQ(heard, std::vector<std::string>{"external " + doc->Path() + " " + now});
  // Unchanged data writes nothing.
  auto same = srv->programs().WriteData(doc->Path(), DataWrite{shrink, "", "*", {}});
  ASSERT_TRUE(same) << same.error().err.message();
  EXPECT_FALSE(same->changed);
  EXPECT_EQ(same->replaced, "");
}

}  // namespace
}  // namespace fernwick::server
