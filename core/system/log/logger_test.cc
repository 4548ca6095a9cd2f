#include "core/system/log/logger.h"
#include "core/system/log/stderr_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/system/log/quote.h"
#include "core/system/log/stderr_line.h"

namespace fernwick::logging {
namespace {

constexpr size_t kStampLen = 24;  // "2026-03-04T05:06:07.089Z"

std::string TempDir() {
  char tmpl[] = "/tmp/fw-logging-XXXXXX";
  char* d = mkdtemp(tmpl);
  if (d == nullptr) abort();
  return d;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  EXPECT_EQ(start, text.size()) << "text does not end with a line feed";
  return out;
}

// True when line is "<stamp> <message>" with a well-formed UTC stamp.
bool StampedWith(const std::string& line, const std::string& message) {
  if (line.size() != kStampLen + 1 + message.size()) return false;
  const char* shape = "dddd-dd-ddTdd:dd:dd.dddZ ";
  for (size_t i = 0; i <= kStampLen; ++i) {
    char want = shape[i];
    if (want == 'd' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != want) return false;
  }
  return line.compare(kStampLen + 1, std::string::npos, message) == 0;
}

void MakeFileOfSize(const std::string& path, off_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

struct ChildResult {
  int status = -1;
  std::string err;  // what the child wrote to standard error (when captured)
};

// Runs body in a forked child whose standard error is a file (captured) or,
// with stderr_pipe_unread, a pipe that nobody reads. The child exits 0 after
// body. A child still running after a minute is killed (deadlock guard).
ChildResult RunChild(const std::function<void()>& body, bool stderr_pipe_unread = false) {
  std::string dir = TempDir();
  std::string err_path = dir + "/stderr";
  int pipefd[2] = {-1, -1};
  if (stderr_pipe_unread && pipe(pipefd) != 0) abort();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = stderr_pipe_unread ? pipefd[1] : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    body();
    _exit(0);
  }
  if (stderr_pipe_unread) close(pipefd[1]);
  ChildResult r;
  for (int i = 0; i < 6000; ++i) {
    if (waitpid(pid, &r.status, WNOHANG) == pid) break;
    usleep(10'000);
  }
  if (r.status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &r.status, 0);
    r.status = -1;
  }
  if (stderr_pipe_unread) {
    std::string got;
    char buf[65536];
    fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) got.append(buf, n);
    close(pipefd[0]);
    r.err = got;
  } else {
    r.err = Slurp(err_path);
  }
  std::system(("rm -rf " + dir).c_str());
  return r;
}

// The files this process holds open whose names are all gone.
std::vector<std::string> OpenDeletedFiles() {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.ends_with(" (deleted)")) found.push_back(target);
  }
  return found;
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TempDir(); }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string Path() const { return dir_ + "/fernwick.log"; }
  std::string dir_;
};

TEST(LogStampTest, FormsUtcWithTruncatedMilliseconds) {
  using namespace std::chrono;
  struct Case {
    int64_t micros;
    const char* want;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1772600767089999, "2026-03-04T05:06:07.089Z"},  // .089999 is truncated, not rounded
      {1772600767999999, "2026-03-04T05:06:07.999Z"},
      {951782400000000, "2000-02-29T00:00:00.000Z"},
      {-1000, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    system_clock::time_point t{microseconds(c.micros)};
    EXPECT_EQ(LogStamp(t), c.want) << c.micros;
  }
}

TEST_F(LoggerTest, WritesStampedLinesAppendingWithPrivateMode) {
  MakeFileOfSize(Path(), 0);
  { std::ofstream(Path()) << "older line\n"; }
  auto logger = Logger::New(Path());
  ASSERT_TRUE(logger.has_value()) << logger.error().message();
  (*logger)->Printf("Could not save config after {}: {}", "port change", "disk full");
  (*logger)->Print("ends with a line feed\n");
  (*logger)->Printf("quoted {}", Quote("a\"b"));
  auto lines = Lines(Slurp(Path()));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "older line");
  EXPECT_TRUE(StampedWith(lines[1], "Could not save config after port change: disk full")) << lines[1];
  EXPECT_TRUE(StampedWith(lines[2], "ends with a line feed")) << lines[2];
  EXPECT_EQ(lines[3], "");
  EXPECT_TRUE(StampedWith(lines[4], "quoted \"a\\\"b\"")) << lines[4];

  std::string fresh = dir_ + "/new.log";
  ASSERT_TRUE(Logger::New(fresh).has_value());
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoggerTest, OpenFailureIsReturned) {
  auto logger = Logger::New(dir_ + "/missing-folder/fernwick.log");
  ASSERT_FALSE(logger.has_value());
  EXPECT_TRUE(logger.error().Is(base::kNotExist)) << logger.error().message();
}

TEST_F(LoggerTest, RotatesExactlyWhenWrittenBytesReachTheLimit) {
  const std::string msg = "x";
  const off_t line_len = kStampLen + 1 + msg.size() + 1;
  struct Case {
    off_t start_size;
    bool rotates;
  } cases[] = {
      {kRotateBytes - line_len, true},       // reaches exactly 10,485,760
      {kRotateBytes - line_len - 1, false},  // 10,485,759
      {kRotateBytes + 5, true},              // already past the limit when opened
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start_size);
    std::system(("rm -f " + Path() + " " + Path() + ".1").c_str());
    MakeFileOfSize(Path(), c.start_size);
    auto logger = Logger::New(Path());
    ASSERT_TRUE(logger.has_value());
    (*logger)->Print(msg);
    if (c.rotates) {
      EXPECT_EQ(SizeOf(Path()), 0);
      EXPECT_EQ(SizeOf(Path() + ".1"), c.start_size + line_len);
      std::string old = Slurp(Path() + ".1");
      EXPECT_TRUE(StampedWith(old.substr(old.size() - line_len, line_len - 1), msg));
      (*logger)->Print("after");
      EXPECT_TRUE(StampedWith(Lines(Slurp(Path())).at(0), "after"));
    } else {
      EXPECT_EQ(SizeOf(Path()), c.start_size + line_len);
      EXPECT_EQ(SizeOf(Path() + ".1"), -1);
    }
  }
}

TEST_F(LoggerTest, RotationReplacesTheOlderCopy) {
  // (A deleted file the test was started holding, such as a log its runner
  // replaced while running, is not the logger's.)
  const std::vector<std::string> inherited = OpenDeletedFiles();
  { std::ofstream(Path() + ".1") << "very old\n"; }
  MakeFileOfSize(Path(), kRotateBytes);
  auto logger = Logger::New(Path());
  ASSERT_TRUE(logger.has_value());
  (*logger)->Print("first");
  EXPECT_EQ(SizeOf(Path() + ".1"), kRotateBytes + static_cast<off_t>(kStampLen + 7));
  logger->reset();
  // The replaced copy was held open through the rename and closed since.
  EXPECT_EQ(OpenDeletedFiles(), inherited);
}

TEST_F(LoggerTest, FailedRenameReportsAndKeepsGrowingTheSameFile) {
  // A non-empty folder at path.1 makes the rename fail.
  ASSERT_EQ(mkdir((Path() + ".1").c_str(), 0700), 0);
  { std::ofstream(Path() + ".1/keep") << "x"; }
  MakeFileOfSize(Path(), kRotateBytes - 10);
  std::string path = Path();
  auto r = RunChild([&] {
    auto logger = Logger::New(path);
    if (!logger) _exit(2);
    (*logger)->Print("one line that crosses the limit");
    (*logger)->Print("next line");
  });
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
  EXPECT_EQ(r.err.rfind("[fernwick] log rotation rename failed: ", 0), 0u) << r.err;
  EXPECT_EQ(Lines(r.err).size(), 1u) << "the second line must not try again: " << r.err;
  auto lines = Lines(Slurp(Path()).substr(kRotateBytes - 10));
  ASSERT_EQ(lines.size(), 2u);  // the same file was reopened and grew on
  EXPECT_TRUE(StampedWith(lines[0], "one line that crosses the limit"));
  EXPECT_TRUE(StampedWith(lines[1], "next line"));
}

TEST_F(LoggerTest, DualWriteCopiesToStandardErrorUntilClosed) {
  std::string path = Path();
  auto r = RunChild([&] {
    StderrLine("before the log");
    auto logger = Logger::NewDualWrite(path);
    if (!logger) _exit(2);
    (*logger)->Print("both places");
    (*logger)->Close();
    (*logger)->Print("after close");
  });
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
  auto err = Lines(r.err);
  ASSERT_EQ(err.size(), 2u) << r.err;
  EXPECT_EQ(err[0], "[fernwick] before the log");
  EXPECT_TRUE(StampedWith(err[1], "both places"));
  auto file = Lines(Slurp(Path()));
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0], err[1]);
}

TEST_F(LoggerTest, UnreadStandardErrorNeverBlocksAndTheFileKeepsEveryLine) {
  std::string path = Path();
  const int kLines = 400;  // 400 KB: several times a pipe's capacity
  std::string payload(1000, 'p');
  auto r = RunChild(
      [&] {
        auto logger = Logger::NewDualWrite(path);
        if (!logger) _exit(2);
        for (int i = 0; i < kLines; ++i) (*logger)->Print(payload);
      },
      /*stderr_pipe_unread=*/true);
  ASSERT_NE(r.status, -1) << "the logger blocked on a full standard error";
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
  EXPECT_EQ(Lines(Slurp(Path())).size(), static_cast<size_t>(kLines));
  auto copied = Lines(r.err);
  EXPECT_LT(copied.size(), static_cast<size_t>(kLines));
  for (const auto& l : copied) EXPECT_TRUE(StampedWith(l, payload));  // whole lines only
}

// Standard error that others write too, opened for appending (2>>) or at
// its end (1<>): each copy lands where the next write of anyone would, after
// what was there and what others wrote, and never under a later write.
TEST_F(LoggerTest, CopiesToAFileStandardErrorKeepTheirPlaceAmongOtherWrites) {
  for (int flags : {O_WRONLY | O_APPEND, O_WRONLY}) {
    SCOPED_TRACE(flags);
    const std::string path = Path(), err_path = dir_ + "/err";
    std::system(("rm -f " + path).c_str());
    std::ofstream(err_path, std::ios::trunc) << "earlier\n";
    auto r = RunChild([&] {
      int fd = open(err_path.c_str(), flags);
      if (fd < 0 || lseek(fd, 0, SEEK_END) < 0 || dup2(fd, 2) != 2) _exit(2);
      auto logger = Logger::NewDualWrite(path);
      if (!logger) _exit(3);
      (*logger)->Print("first");
      if (write(2, "between\n", 8) != 8) _exit(4);
      (*logger)->Print("second");
      if (write(2, "after\n", 6) != 6) _exit(5);
    });
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    auto err = Lines(Slurp(err_path));
    ASSERT_EQ(err.size(), 5u) << Slurp(err_path);
    EXPECT_EQ(err[0], "earlier");
    EXPECT_TRUE(StampedWith(err[1], "first"));
    EXPECT_EQ(err[2], "between");
    EXPECT_TRUE(StampedWith(err[3], "second"));
    EXPECT_EQ(err[4], "after");
    EXPECT_EQ(Lines(Slurp(path)), (std::vector<std::string>{err[1], err[3]}));
  }
}

// With standard error on /dev/null the copy is not written at all; any other
// device (here /dev/zero, which also takes every write) still gets it, and
// the log file keeps every line either way.
TEST_F(LoggerTest, OnlyNullStandardErrorSkipsTheCopy) {
  struct Case {
    const char* device;
    bool discards;
  } cases[] = {{"/dev/null", true}, {"/dev/zero", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    std::system(("rm -f " + Path()).c_str());
    std::string path = Path();
    auto r = RunChild([&] {
      int fd = open(c.device, O_WRONLY);
      if (fd < 0 || dup2(fd, 2) != 2) _exit(2);
      if (StderrSink().discards() != c.discards) _exit(3);
      auto logger = Logger::NewDualWrite(path);
      if (!logger) _exit(4);
      for (int i = 0; i < 3; ++i) (*logger)->Printf("line {}", i);
    });
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    auto lines = Lines(Slurp(Path()));
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(StampedWith(lines[i], fmt::format("line {}", i))) << lines[i];
  }
}

// A pipe takes a line longer than PIPE_BUF in pieces: the rest of a line the
// reader took only part of goes out before the next line, never after it.
TEST(StderrSinkTest, ALongLineTakenInPartIsFinishedBeforeTheNextOne) {
  auto r = RunChild([] {
    int p[2];
    if (pipe(p) != 0) _exit(2);
    dup2(p[1], 2);
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    StderrSink sink;
    std::string got;
    auto drain = [&] {
      char buf[65536];
      ssize_t n;
      while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    };
    const std::string a = std::string(60000, 'a') + "\n", b = std::string(10000, 'b') + "\n",
                      c = std::string(100, 'c') + "\n", d = std::string(100, 'd') + "\n";
    if (!sink.Write(a)) _exit(3);
    if (sink.Write(b)) _exit(4);  // the pipe had room for part of it only
    if (sink.Write(d)) _exit(5);  // nothing read yet: dropped whole
    drain();
    if (!sink.Write(c)) _exit(6);
    drain();
    _exit(got == a + b + c ? 0 : 7);
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

// Lines given to PrintSoon reach the file as Print's do: stamped, whole, the
// one that brings the file to the limit the last before the rotation, and
// every one by the time Flush or Close returns.
TEST_F(LoggerTest, SoonLinesAreWrittenAndRotatedAsPrintedOnes) {
  const std::string msg(49, 'm');  // a line of 74 bytes
  const off_t line_len = kStampLen + 1 + msg.size() + 1;
  MakeFileOfSize(Path(), kRotateBytes - 10 * line_len - 5);
  auto logger = Logger::New(Path());
  ASSERT_TRUE(logger.has_value());
  for (int i = 0; i < 30; ++i) (*logger)->PrintSoon(msg);
  (*logger)->Flush();
  // Lines 1-11 went to the older copy: the 11th brought it to the limit.
  EXPECT_EQ(SizeOf(Path() + ".1"), kRotateBytes - 5 + line_len);
  EXPECT_EQ(Lines(Slurp(Path())).size(), 19u);
  (*logger)->PrintSoon("at close");
  (*logger)->Close();
  auto lines = Lines(Slurp(Path()));
  ASSERT_EQ(lines.size(), 20u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(StampedWith(lines[i], msg)) << lines[i];
  EXPECT_TRUE(StampedWith(lines.back(), "at close"));
}

// A standard-output logger writes standard output as it finds it: a pipe
// takes every line, printed or handed to the writer.
TEST(StdoutLoggerTest, LinesReachAPipeOnStandardOutput) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    if (dup2(p[1], 1) != 1) _exit(2);
    auto logger = Logger::NewStdout();
    logger->Print("printed");
    logger->PrintSoon("soon");
    logger->Flush();
    _exit(0);
  }
  close(p[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto lines = Lines(got);
  ASSERT_EQ(lines.size(), 2u) << got;
  EXPECT_TRUE(StampedWith(lines[0], "printed"));
  EXPECT_TRUE(StampedWith(lines[1], "soon"));
}

TEST_F(LoggerTest, ConcurrentLinesNeverInterleaveAcrossARotation) {
  const int kThreads = 8, kPerThread = 500;
  MakeFileOfSize(Path(), kRotateBytes - 50'000);  // rotation happens midway
  auto logger = Logger::New(Path());
  ASSERT_TRUE(logger.has_value());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) (*logger)->Printf("thread {} line {:04d} {}", t, i, std::string(40, 'z'));
    });
  }
  for (auto& th : threads) th.join();
  std::string older = Slurp(Path() + ".1").substr(kRotateBytes - 50'000);
  std::vector<std::string> all = Lines(older);
  EXPECT_GE(SizeOf(Path() + ".1"), kRotateBytes);
  for (auto& l : Lines(Slurp(Path()))) all.push_back(l);
  ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
  for (const auto& l : all) {
    ASSERT_EQ(l.size(), kStampLen + 1 + 59) << l;
    EXPECT_EQ(l.substr(kStampLen + 1, 7), "thread ");
  }
}

TEST(QuoteTest, EscapesLikeTheLogVerb) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x7f", "\"\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // valid UTF-8 passes
      {"\xc2\x85", "\"\\u0085\""},           // C1 control
      {"bad\xff", "\"bad\\xff\""},           // invalid byte
      {"\xe2\x82", "\"\\xe2\\x82\""},        // truncated sequence
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace fernwick::logging
