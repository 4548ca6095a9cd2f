// Taking away AI editing access: one document, all of them, a program
// other than AI editing, and settings that cannot be saved.
#include "core/program/trusted/program_access.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/system/config/config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"
#include "lib/base/file_util.h"

namespace fernwick::flows {
namespace {

class ProgramAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    config::LoadOptions opts;
    opts.write_fault = [this](base::WriteStep) -> base::Status {
      if (fail_saves.load()) return base::Fail("injected failure");
      return base::Ok();
    };
    auto loaded = config::LoadFrom(dir_.Sub("cfg"), [](const std::string&) { return std::string(); }, opts);
    ASSERT_TRUE(loaded);
    rt.cfg = std::move(loaded->config);
    rt.config_dir = dir_.Sub("cfg/fernwick");
    a.rt = &rt;
    for (const char* doc : {"/h/a.html", "/h/b.html", "/h/c.html"}) {
      ASSERT_TRUE(rt.cfg->AllowAIEditDocument(doc, config::Scope{.Kind = "unknown"}));
    }
    ASSERT_TRUE(rt.cfg->Save());
  }
  std::vector<std::string> Allowed() {
    std::vector<std::string> out;
    for (const auto& d : rt.cfg->AIEditDocumentList()) out.push_back(d.Document);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::optional<shellapi::Refusal> Remove(const std::string& type, const std::string& program,
                                          const std::string& doc = "") {
    appcore::Effect e;
    e.type = type;
    e.program_id = program;
    e.document_id = doc;
    return RemoveProgramAccess(a, e);
  }

  base::ScopedTempDir dir_;
  hoststate::Runtime rt;
  hoststate::App a;
  std::atomic<bool> fail_saves{false};
};

TEST_F(ProgramAccess, OneDocumentOrAllOfThemLoseAIEditing) {
  EXPECT_FALSE(Remove("program.removeAccess", "ai-edit", "/h/b.html"));
  EXPECT_EQ(Allowed(), (std::vector<std::string>{"/h/a.html", "/h/c.html"}));
  // A document not on the list changes nothing.
  EXPECT_FALSE(Remove("program.removeAccess", "ai-edit", "/h/zzz.html"));
  EXPECT_EQ(Allowed().size(), 2u);
  EXPECT_FALSE(Remove("program.removeAllAccess", "ai-edit"));
  EXPECT_TRUE(Allowed().empty());
  // What was saved is what the next start reads.
  auto again = config::LoadFrom(dir_.Sub("cfg"), [](const std::string&) { return std::string(); });
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->config->AIEditDocumentList().empty());
}

TEST_F(ProgramAccess, RefusalsChangeNothing) {
  struct Case {
    std::string type, program, doc, code, field, subject;
  } cases[] = {
      {"program.removeAccess", "ai-edit", "", "bad-arguments", "documentID", ""},
      {"program.removeAccess", "document-trust", "/h/a.html", "no-such-program", "", "document-trust"},
      {"program.removeAllAccess", "document-trust", "", "no-such-program", "", "document-trust"},
  };
  for (const Case& c : cases) {
    auto r = Remove(c.type, c.program, c.doc);
    ASSERT_TRUE(r) << c.type << " " << c.program;
    EXPECT_EQ(r->code, c.code);
    EXPECT_EQ(r->field, c.field);
    EXPECT_EQ(r->subject_id, c.subject);
  }
  EXPECT_EQ(Allowed().size(), 3u);

  // Settings that cannot be saved keep every document's access.
  fail_saves = true;
  for (const char* type : {"program.removeAccess", "program.removeAllAccess"}) {
    auto r = Remove(type, "ai-edit", "/h/a.html");
    ASSERT_TRUE(r) << type;
    EXPECT_EQ(r->code, "failed");
    EXPECT_EQ(Allowed(), (std::vector<std::string>{"/h/a.html", "/h/b.html", "/h/c.html"}));
  }
}

}  // namespace
}  // namespace fernwick::flows
