#include "core/pages/export/zip_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/carried/app_scripts/script_cache.h"
#include "core/system/upload_store/names.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace fernwick::exporting {
namespace {

namespace fp = base::filepath;

// "unzip -Z1" lists names; "unzip -p" prints one entry.
std::vector<std::string> Names(const std::string& zip) {
  auto r = base::Run({"unzip", "-Z1", zip}, "", std::chrono::seconds(30));
  EXPECT_TRUE(r && r->status.ok()) << (r ? r->err : r.error().message());
  return base::Split(base::TrimSpace(r ? r->out : ""), "\n");
}
std::string Entry(const std::string& zip, const std::string& name) {
  auto r = base::Run({"unzip", "-p", zip, name}, "", std::chrono::seconds(30));
  return r ? r->out : "";
}

TEST(ZipExport, References) {
  const std::string page =
      "<img src=\"/_/uploads/assets-plan/a%20b.png\"> <a href='/_/uploads/assets-plan/a%20b.png'>"
      "<img src=\"http://x.localhost/_/uploads/assets-plan/c.png\"> /_/uploads/one /_/uploads/assets-plan/../x.png"
      " /_/uploads/assets-plan/.key /_/uploads/assets-p/x.png";
  auto refs = HostUploadRefs(page);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0].segments, (std::vector<std::string>{"assets-plan", "a b.png"}));
  EXPECT_EQ(page.substr(refs[0].start, refs[0].end - refs[0].start), "/_/uploads/assets-plan/a%20b.png");
  EXPECT_EQ(refs[2].segments, (std::vector<std::string>{"assets-p", "x.png"}));
}

TEST(ZipExport, ArchiveWorksWhereverUnpacked) {
  base::ScopedTempDir tmp{"fw-export-"};
  const std::string lib = tmp.Sub("lib"), dest = tmp.Sub("Downloads"), docs = tmp.Sub("docs");
  ASSERT_TRUE(base::MkdirAll(fp::Join(lib, "assets-plan"), 0755));
  ASSERT_TRUE(base::MkdirAll(fp::Join(docs, "assets-plan/sub"), 0755));
  ASSERT_TRUE(base::MkdirAll(dest, 0755));
  ASSERT_TRUE(base::WriteFile(fp::Join(lib, "assets-plan/photo-1.png"), "PNG"));
  ASSERT_TRUE(base::WriteFile(fp::Join(lib, "assets-plan/my pic.png"), "PIC"));
  ASSERT_TRUE(base::WriteFile(fp::Join(docs, "assets-plan/a.txt"), "A"));
  ASSERT_TRUE(base::WriteFile(fp::Join(docs, "assets-plan/.hidden"), "H"));
  ASSERT_TRUE(base::WriteFile(fp::Join(docs, "assets-plan/sub/b.txt"), "B"));
  const std::string doc = fp::Join(docs, "plan.html");
  ASSERT_TRUE(base::WriteFile(doc, "<html><body><img src=\"/_/uploads/assets-plan/photo-1.png\">"
                                   "<img src=\"/_/uploads/assets-plan/photo-1.png\">"
                                   "<img src=\"/_/uploads/assets-plan/my%20pic.png\">"
                                   "<img src=\"/_/uploads/assets-plan/gone.png\"></body></html>"));
  auto first = ExportDocumentZip(doc, dest, lib);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, fp::Join(dest, "plan.zip"));
  EXPECT_EQ(Names(*first), (std::vector<std::string>{"plan/uploads/assets-plan/photo-1.png",
                                                      "plan/uploads/assets-plan/my pic.png", "plan/plan.html",
                                                      "plan/assets-plan/a.txt", "plan/assets-plan/sub/b.txt"}));
  EXPECT_EQ(Entry(*first, "plan/plan.html"),
            "<html><body><img src=\"uploads/assets-plan/photo-1.png\"><img src=\"uploads/assets-plan/photo-1.png\">"
            "<img src=\"uploads/assets-plan/my%20pic.png\"><img src=\"uploads/assets-plan/gone.png\"></body></html>");
  EXPECT_EQ(Entry(*first, "plan/uploads/assets-plan/photo-1.png"), "PNG");
  auto second = ExportDocumentZip(doc, dest, lib);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, fp::Join(dest, "plan 2.zip"));
  EXPECT_EQ(base::ListDir(dest)->size(), 2u);  // no ".part" left

  // A leftover ".part" blocks its name; 999 taken names fail.
  ASSERT_TRUE(base::WriteFile(fp::Join(dest, "plan 3.zip.part"), ""));
  EXPECT_EQ(*FreeZipPath(dest, "plan"), fp::Join(dest, "plan 4.zip"));
  for (int n = 4; n <= 999; ++n) ASSERT_TRUE(base::WriteFile(fp::Join(dest, fmt::format("plan {}.zip", n)), ""));
  auto full = ExportDocumentZip(doc, dest, lib);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "export: no free name for the zip");

  // Not a file.
  EXPECT_FALSE(ExportDocumentZip(docs, dest, lib));
}


TEST(ZipExport, EntryNamesNeverClimb) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"a.txt", "a.txt"}, {"x\\..\\..\\evil.txt", "x_.._.._evil.txt"}, {"..", "_"}, {".", "_"}, {"", "_"},
      {"C:\\Photos", "C:_Photos"},
  };
  for (const Case& c : cases) EXPECT_EQ(EntryName(c.in), c.out) << c.in;
}

TEST(ZipExport, LinksAreNeverFollowed) {
  base::ScopedTempDir tmp{"fw-export-"};
  const std::string dest = tmp.Sub("Downloads"), docs = tmp.Sub("docs"), secret = tmp.Sub("secret");
  ASSERT_TRUE(base::MkdirAll(dest, 0755));
  ASSERT_TRUE(base::MkdirAll(fp::Join(docs, "assets-notes"), 0755));
  ASSERT_TRUE(base::MkdirAll(secret, 0755));
  ASSERT_TRUE(base::WriteFile(fp::Join(secret, "id_rsa"), "KEY"));
  ASSERT_TRUE(base::WriteFile(fp::Join(docs, "assets-notes/a.txt"), "A"));
  ASSERT_TRUE(base::WriteFile(fp::Join(docs, "assets-notes/x\\..\\..\\evil.txt"), "E"));
  ASSERT_EQ(::symlink(secret.c_str(), fp::Join(docs, "assets-notes/inner").c_str()), 0);
  ASSERT_EQ(::symlink(fp::Join(secret, "id_rsa").c_str(), fp::Join(docs, "assets-notes/key").c_str()), 0);
  ASSERT_TRUE(base::WriteFile(fp::Join(docs, "notes.html"), "<p>n</p>"));
  ASSERT_TRUE(base::WriteFile(fp::Join(docs, "plan.html"), "<p>p</p>"));
  // The whole assets folder of plan.html is a link.
  ASSERT_EQ(::symlink(secret.c_str(), fp::Join(docs, "assets-plan").c_str()), 0);

  auto notes = ExportDocumentZip(fp::Join(docs, "notes.html"), dest, "");
  ASSERT_TRUE(notes) << notes.error().message();
  EXPECT_EQ(Names(*notes), (std::vector<std::string>{"notes/notes.html", "notes/assets-notes/a.txt",
                                                      "notes/assets-notes/x_.._.._evil.txt"}));
  auto plan = ExportDocumentZip(fp::Join(docs, "plan.html"), dest, "");
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(Names(*plan), (std::vector<std::string>{"plan/plan.html"}));
}

// A page whose file holds outside scripts pointed at local copies (written
// there by something other than a save) goes into the archive as a save
// would write it: the copies exist only on this computer.
TEST(ZipExport, OutsideScriptsGoInWithTheirAuthoredAddresses) {
  base::ScopedTempDir tmp{"fw-export-"};
  const std::string dest = tmp.Sub("Downloads"), docs = tmp.Sub("docs"), cfg = tmp.Sub("cfg");
  ASSERT_TRUE(base::MkdirAll(dest, 0755));
  ASSERT_TRUE(base::MkdirAll(docs, 0755));
  const std::string url = "https://cdn.example/x@1.2.3/x.js";
  const std::string key = pageapps::ScriptCacheKey(url);
  ASSERT_TRUE(pageapps::WriteCachedScriptOnce(cfg, key, url, "x()"));
  const std::string copy = pageapps::LocalScriptAddress(key);
  ASSERT_TRUE(base::WriteFile(fp::Join(docs, "app.html"),
                              "<html><head><script src=\"" + copy + "\" wisp-authored-url=\"" + url +
                                  "\" wisp-runtime-url=\"" + copy + "\" wisp-url-attr=\"src\" defer></script>"
                                  "<script src=\"" + copy + "\"></script></head></html>"));
  auto zip = ExportDocumentZip(fp::Join(docs, "app.html"), dest, "", cfg);
  ASSERT_TRUE(zip) << zip.error().message();
  EXPECT_EQ(Entry(*zip, "app/app.html"), "<html><head><script src=\"" + url + "\" defer></script><script src=\"" + url +
                                             "\"></script></head></html>");
}

}  // namespace
}  // namespace fernwick::exporting
