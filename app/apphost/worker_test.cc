#include "app/apphost/worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QJsonDocument>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::apphost {
namespace {

namespace fs = std::filesystem;

class WindowWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = *base::MakeTempDir("worker-");
    app_ = std::make_unique<QCoreApplication>(argc_, argv_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A program of the test's own that runs body with /bin/sh.
  std::string Program(const std::string& body) {
    const std::string path = dir_ + "/worker";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::unique_ptr<Worker> Start(const std::string& path) {
    return Worker::Start(
        path, [this](QJsonObject o) { lines_.push_back(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString()); },
        [this] { exits_++; });
  }
  // Runs the event loop until check holds (at most 60 s).
  bool Until(const std::function<bool()>& check) {
    QElapsedTimer t;
    t.start();
    while (!check() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return check();
  }

  static inline int argc_ = 1;
  static inline char arg0_[] = "worker_test";
  static inline char* argv_[] = {arg0_, nullptr};
  std::string dir_;
  std::unique_ptr<QCoreApplication> app_;
  std::vector<std::string> lines_;
  int exits_ = 0;
};

TEST_F(WindowWorker, LinesPassBothWaysInOrderAndOnlyObjectsArrive) {
  auto w = Start(Program("exec cat"));
  ASSERT_NE(w, nullptr);
  for (const char* line : {R"({"a":1})", "[1]", "null", "", "not json", "{}", R"({"b":"two"})"})
    EXPECT_TRUE(w->write(QByteArray(line)));
  ASSERT_TRUE(Until([&] { return lines_.size() == 3; }));
  EXPECT_EQ(lines_, (std::vector<std::string>{R"({"a":1})", "{}", R"({"b":"two"})"}));
  // The end of its input ends it.
  w->stop();
  ASSERT_TRUE(Until([&] { return exits_ == 1; }));
  EXPECT_FALSE(w->write("{}"));
  w->stop();  // a second stop is harmless
}

TEST_F(WindowWorker, ObjectsSplitAcrossWritesAndTwoInOneRead) {
  auto w = Start(Program(R"(printf '{"a":'; sleep 0.2; printf '1}\n{"b":2}\n{"c":3}\n'; exec cat >/dev/null)"));
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Until([&] { return lines_.size() == 3; }));
  EXPECT_EQ(lines_, (std::vector<std::string>{R"({"a":1})", R"({"b":2})", R"({"c":3})"}));
  w->stop();
  ASSERT_TRUE(Until([&] { return exits_ == 1; }));
}

TEST_F(WindowWorker, RunsInTheRootFolderWithItsOwnEnvironment) {
  ::setenv("LANG", "de_DE.UTF-8", 1);
  ::setenv("FERNWICK_SWEEP_TEST_MARKER", "", 1);
  // The shell itself stays the worker (an exec'd program would see the
  // shell's own additions).
  auto w = Start(Program("cat"));
  ASSERT_NE(w, nullptr);
  const std::string proc = "/proc/" + std::to_string(w->pid());
  EXPECT_EQ(fs::read_symlink(proc + "/cwd"), "/");
  // The start is told once the old program is let go, a moment before
  // the new one's environment can be read.
  std::string environ;
  ASSERT_TRUE(Until([&] { return !(environ = base::ReadFile(proc + "/environ").value_or("")).empty(); }));
  std::vector<std::string> entries;
  for (size_t at = 0; at < environ.size();) {
    const size_t end = environ.find('\0', at);
    entries.push_back(environ.substr(at, end - at));
    at = end + 1;
  }
  std::sort(entries.begin(), entries.end());
  const char* tmp = std::getenv("TMPDIR");
  EXPECT_EQ(entries, (std::vector<std::string>{"HOME=" + QDir::homePath().toStdString(),
                                               "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
                                               std::string("TMPDIR=") + (tmp && *tmp ? tmp : "/tmp")}));
  const std::string cmdline = base::ReadFile(proc + "/cmdline").value_or("");
  EXPECT_NE(cmdline.find(std::string("--app-worker") + '\0'), std::string::npos) << cmdline;
  w->stop();
  ASSERT_TRUE(Until([&] { return exits_ == 1; }));

  ::setenv("FERNWICK_SWEEP_TEST_MARKER", "sweep-1", 1);
  auto marked = Start(Program("cat"));
  ASSERT_NE(marked, nullptr);
  const std::string marked_proc = "/proc/" + std::to_string(marked->pid());
  ASSERT_TRUE(Until([&] { return !(environ = base::ReadFile(marked_proc + "/environ").value_or("")).empty(); }));
  EXPECT_NE(environ.find(std::string("FERNWICK_SWEEP_TEST_MARKER=sweep-1") + '\0'), std::string::npos) << environ;
  marked->stop();
  ASSERT_TRUE(Until([&] { return exits_ == 2; }));
}

TEST_F(WindowWorker, NoWorkerWithoutAnAbsoluteExecutablePath) {
  Program("exec cat");
  EXPECT_EQ(Start("fernwick-host"), nullptr);
  EXPECT_EQ(Start("worker"), nullptr);
  fs::permissions(dir_ + "/worker", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Start(dir_ + "/worker"), nullptr);
  EXPECT_EQ(Start(dir_), nullptr);
  EXPECT_EQ(exits_, 0);
}

TEST_F(WindowWorker, StopEndsAWorkerThatKeepsItsInputOpen) {
  // The worker ignores the end of its input; the termination signal ends it.
  auto w = Start(Program("trap 'exit 0' TERM; while :; do sleep 0.05; done"));
  ASSERT_NE(w, nullptr);
  w->stop();
  ASSERT_TRUE(Until([&] { return exits_ == 1; }));
}

}  // namespace
}  // namespace fernwick::apphost
