#include "core/apps/app_ai/reads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/apps/app_ai/worker_testing.h"
#include "lib/base/file_util.h"

namespace fernwick::appai {
namespace {

// An app's world: a home folder holding the configuration folder, granted
// roots, the app's document, and the window's worker in this process.
class ReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tmp_.path();
    config_ = home_ + "/.config/fernwick";
    ASSERT_TRUE(base::MkdirAll(config_, 0700));
    ASSERT_TRUE(base::MkdirAll(home_ + "/docs", 0700));
    ASSERT_TRUE(base::WriteFile(home_ + "/docs/app.html", "<p>my app</p>", 0600));
    worker_ = std::make_unique<testing::InProcessWorker>(config_);
  }

  // A file root under docs with this text; its id.
  std::string GrantFile(const std::string& name, std::string_view text) {
    std::string path = home_ + "/docs/" + name;
    EXPECT_TRUE(base::WriteFile(path, text, 0600));
    std::string id = fmt::format("{:032x}", roots_.size() + 1);
    roots_[id] = {.id = id, .kind = "file", .path = path, .writable = true};
    return id;
  }
  std::string GrantFolder(const std::string& path) {
    std::string id = fmt::format("{:032x}", roots_.size() + 1);
    roots_[id] = {.id = id, .kind = "directory", .path = path, .writable = true};
    return id;
  }

  ReadHooks Hooks() {
    ReadHooks h;
    h.root = [this](const base::Context&, const std::string& id) -> Refused<pageapps::Root> {
      auto it = roots_.find(id);
      if (it == roots_.end()) return std::unexpected(Refusal{UnknownRootCode(id), {}});
      return it->second;
    };
    h.full_access = [this] { return full_; };
    h.count = [this](const std::string& what, std::string_view call) { counted_.push_back(what + " " + std::string(call)); };
    h.worker = worker_.get();
    h.document = home_ + "/docs/app.html";
    h.config = config_;
    return h;
  }

  Refused<ResolvedRead> Read(std::string_view raw, size_t budget = kAskLimit) {
    return ResolveRead(base::Background(), raw, budget, Hooks());
  }
  static std::string Code(const Refused<ResolvedRead>& r) { return r ? "" : r.error().code; }

  base::ScopedTempDir tmp_{"appai-reads-"};
  std::string home_, config_;
  std::unique_ptr<testing::InProcessWorker> worker_;
  std::map<std::string, pageapps::Root> roots_;
  bool full_ = false;
  std::vector<std::string> counted_;
};

TEST_F(ReadsTest, ExactlyOneKeyOfTheRightShape) {
  std::string file = GrantFile("a.txt", "a");
  std::string files21 = "[";
  for (int i = 0; i < 21; ++i) files21 += std::string(i ? "," : "") + "\"" + file + "\"";
  files21 += "]";
  for (const std::string& raw : std::vector<std::string>{"{}", "[]", "\"document\"",
                          R"({"folder":"x","path":"/tmp"})", R"({"files":[]})", R"({"folder":3})",
                          R"({"files":"document"})", R"({"files":[1]})", R"({"path":""})",
                          R"({"files":)" + files21 + "}", "{"}) {
    EXPECT_EQ(Code(Read(raw)), "invalid") << raw;
  }
  EXPECT_TRUE(worker_->Sent().empty()) << "nothing is read for a bad shape";
}

TEST_F(ReadsTest, TwentyFilesAreReadInOrderThroughTheWorker) {
  std::string list;
  for (int i = 0; i < 20; ++i) list += std::string(i ? "," : "") + "\"" + GrantFile(fmt::format("f{}.txt", i), fmt::format("text {}", i)) + "\"";
  auto r = Read(R"({"files":[)" + list + "]}");
  ASSERT_TRUE(r) << r.error().code;
  ASSERT_EQ(r->files.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(r->files[i].name, fmt::format("f{}.txt", i));
    EXPECT_EQ(r->files[i].text, fmt::format("text {}", i));
  }
  EXPECT_EQ(r->roots.size(), 20u);
  EXPECT_TRUE(r->folder.empty());
  EXPECT_FALSE(r->full_access);
  auto sent = worker_->Sent();
  ASSERT_EQ(sent.size(), 20u);
  EXPECT_EQ(sent[0].fs->call, "read");
  EXPECT_EQ(sent[0].fs->root, home_ + "/docs");
  EXPECT_EQ(sent[0].fs->path, "f0.txt");
  EXPECT_EQ(sent[0].fs->deny, config_);
  EXPECT_EQ(counted_.size(), 20u);
  EXPECT_EQ(counted_[0], home_ + "/docs/f0.txt read");
}

TEST_F(ReadsTest, TheDocumentIsReadByTheCoreItself) {
  worker_->Close();  // any worker read would fail now
  auto r = Read(R"({"files":["document"]})");
  ASSERT_TRUE(r) << r.error().code;
  ASSERT_EQ(r->files.size(), 1u);
  EXPECT_EQ(r->files[0], (AskFile{"app.html", "<p>my app</p>"}));
  EXPECT_TRUE(r->roots.empty());
  EXPECT_TRUE(worker_->Sent().empty());
  EXPECT_EQ(Code(Read(R"({"files":["document"]})", 5)), "too_large");
  ASSERT_EQ(::unlink((home_ + "/docs/app.html").c_str()), 0);
  EXPECT_EQ(Code(Read(R"({"files":["document"]})")), "io_error");
}

TEST_F(ReadsTest, UnknownHandlesAndWrongKinds) {
  std::string folder = GrantFolder(home_ + "/docs");
  std::string file = GrantFile("a.txt", "a");
  EXPECT_EQ(Code(Read(R"({"files":["0123456789abcdef0123456789abcdef"]})")), "revoked");
  EXPECT_EQ(Code(Read(R"({"files":["short"]})")), "invalid");
  EXPECT_EQ(Code(Read(R"({"folder":"0123456789abcdef0123456789abcdef"})")), "revoked");
  EXPECT_EQ(Code(Read(R"({"files":[")" + folder + "\"]}")), "invalid") << "a folder is not a file";
  EXPECT_EQ(Code(Read(R"({"folder":")" + file + "\"}")), "invalid") << "a file is not a folder";
}

TEST_F(ReadsTest, TheBudgetCountsAllFilesTogetherAfterRepair) {
  std::string a = GrantFile("a.txt", std::string(60, 'a'));
  std::string b = GrantFile("b.txt", std::string(60, 'b'));
  std::string both = R"({"files":[")" + a + "\",\"" + b + "\"]}";
  EXPECT_TRUE(Read(both, 120));
  EXPECT_EQ(Code(Read(both, 100)), "too_large") << "each fits, both do not";
  // One bad byte becomes U+FFFD, three bytes that count.
  std::string bad = GrantFile("bad.txt", "x\xff" "y");
  auto r = Read(R"({"files":[")" + bad + "\"]}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->files[0].text, "x\xef\xbf\xbdy");
  EXPECT_EQ(Code(Read(R"({"files":[")" + bad + "\"]}", 4)), "too_large");
}

TEST_F(ReadsTest, AFolderIsWorkedInUnlessItHoldsTheConfiguration) {
  std::string docs = GrantFolder(home_ + "/docs");
  auto r = Read(R"({"folder":")" + docs + "\"}");
  ASSERT_TRUE(r) << r.error().code;
  EXPECT_EQ(r->folder, home_ + "/docs");
  EXPECT_EQ(r->roots, std::vector<std::string>{docs});
  EXPECT_TRUE(r->files.empty());
  std::string home = GrantFolder(home_);
  EXPECT_EQ(Code(Read(R"({"folder":")" + home + "\"}")), "permission_denied");
  ASSERT_EQ(::symlink(home_.c_str(), (home_ + "/docs/up").c_str()), 0);
  std::string through = GrantFolder(home_ + "/docs/up");
  EXPECT_EQ(Code(Read(R"({"folder":")" + through + "\"}")), "permission_denied") << "reached through a link";
  EXPECT_EQ(Code(Read(R"({"folder":")" + GrantFolder(home_ + "/gone") + "\"}")), "permission_denied");
}

TEST_F(ReadsTest, APathNeedsFullAccessAndStaysOutOfTheConfiguration) {
  ASSERT_TRUE(base::WriteFile(home_ + "/notes.txt", "anywhere", 0600));
  EXPECT_EQ(Code(Read(R"({"path":")" + home_ + "/notes.txt\"}")), "permission_denied") << "without full access";
  full_ = true;
  EXPECT_EQ(Code(Read(R"({"path":"notes.txt"})")), "invalid");
  EXPECT_EQ(Code(Read(R"({"path":")" + config_ + "\"}")), "permission_denied");
  EXPECT_EQ(Code(Read(R"({"path":")" + config_ + "/config.json\"}")), "permission_denied");
  EXPECT_EQ(Code(Read(R"({"path":")" + home_ + "\"}")), "permission_denied") << "it holds the configuration";
  auto file = Read(R"({"path":")" + home_ + "/docs/../notes.txt\"}");
  ASSERT_TRUE(file) << file.error().code;
  EXPECT_TRUE(file->full_access);
  ASSERT_EQ(file->files.size(), 1u);
  EXPECT_EQ(file->files[0], (AskFile{"notes.txt", "anywhere"}));
  EXPECT_EQ(counted_, std::vector<std::string>{"full-access read"});
  auto sent = worker_->Sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2].fs->call, "stat");
  EXPECT_TRUE(sent.back().fs->full);
  EXPECT_EQ(sent.back().fs->path, home_ + "/notes.txt");
  EXPECT_EQ(Code(Read(R"({"path":")" + home_ + "/notes.txt\"}", 3)), "too_large");
  auto folder = Read(R"({"path":")" + home_ + "/docs\"}");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->folder, home_ + "/docs");
  EXPECT_TRUE(folder->files.empty());
  EXPECT_EQ(Code(Read(R"({"path":")" + home_ + "/missing\"}")), "io_error") << "the worker's own code";
}

TEST(HoldsPath, OuterHoldsInner) {
  struct Case {
    std::string outer, inner;
    bool holds;
  };
  for (const auto& c : std::vector<Case>{{"/home/a", "/home/a/.config", true},
                                         {"/home/a", "/home/a", true},
                                         {"/Home/A", "/home/a/x", true},
                                         {"/home/a/x", "/home/a", false},
                                         {"/home/ab", "/home/a/x", false},
                                         {"/", "/anything", true},
                                         {"/home/a", "/home/a/..x", true}}) {
    EXPECT_EQ(HoldsPath(c.outer, c.inner), c.holds) << c.outer << " " << c.inner;
  }
}

}  // namespace
}  // namespace fernwick::appai
