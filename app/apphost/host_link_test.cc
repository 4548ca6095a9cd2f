#include "app/apphost/host_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::apphost {
namespace {

// A listening socket at a path of the length asked for.
class Core {
 public:
  explicit Core(size_t path_length) {
    std::signal(SIGPIPE, SIG_IGN);
    dir_ = *base::MakeTempDir("hl-");
    path_ = dir_ + "/";
    path_ += std::string(path_length - path_.size() - 2, 's') + ".k";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path_.data(), path_.size());
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
  }
  ~Core() {
    if (peer_ >= 0) ::close(peer_);
    ::close(fd_);
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  int Accept() { return peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  std::string ReadLine() {
    std::string line;
    char c;
    while (::read(peer_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  bool Write(std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::send(peer_, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  void Close() {
    ::close(peer_);
    peer_ = -1;
  }

 private:
  std::string dir_, path_;
  int fd_ = -1, peer_ = -1;
  bool ok_ = false;
};

const std::string kSecret(64, 'a');

TEST(HostLink, PathsUpTo103BytesConnect) {
  for (size_t length : {103u, 104u}) {
    Core core(length);
    if (length == 104) {
      // The kernel takes it; the link does not try.
      auto link = HostLink::Connect(core.path());
      ASSERT_FALSE(link);
      EXPECT_EQ(link.error(), LinkError::kNoHost);
      continue;
    }
    ASSERT_TRUE(core.ok());
    EXPECT_TRUE(HostLink::Connect(core.path()));
  }
  EXPECT_EQ(HostLink::Connect("/nonexistent/sock").error(), LinkError::kNoHost);
}

TEST(HostLink, HelloCarriesTheSecretAndReadsOneReply) {
  Core core(60);
  auto link = HostLink::Connect(core.path());
  ASSERT_TRUE(link);
  std::string hello, locate;
  std::thread serve([&] {
    core.Accept();
    hello = core.ReadLine();
    core.Write(R"({"type":"launch","url":"http://n.localhost:1/","title":"Notes","extra":[1],"window":{"width":500}})"
               "\n{\"type\":\"push\"}\n");
    locate = core.ReadLine();
    core.Write(R"({"type":"refuse","code":"notHTML","path":"/x.txt"})" "\n");
  });
  auto launch = (*link)->Hello("0123456789abcdef", 77, kSecret);
  EXPECT_EQ(hello, R"({"type":"hello","v":3,"id":"0123456789abcdef","pid":77,"secret":")" + kSecret + "\"}");
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->title, "Notes");
  EXPECT_EQ(launch->window->width, 500);
  // The line after the reply is left for the reader.
  auto next = (*link)->ReadLine();
  EXPECT_EQ(next.value_or(""), R"({"type":"push"})");
  auto refused = (*link)->Ask({"locate", "/x.txt", {}});
  serve.join();
  EXPECT_EQ(locate, R"({"type":"locate","path":"/x.txt"})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "notHTML");
  EXPECT_FALSE(DecodeLaunch(R"({"type":"launch","window":"big"})"));
  EXPECT_FALSE(DecodeLaunch(R"({"url":"x"})"));
  EXPECT_EQ(EncodeOutgoing({"uninstall", {}, {}}), R"({"type":"uninstall"})");
  EXPECT_EQ(EncodeOutgoing({"flushed", {}, false}), R"({"type":"flushed","ok":false})");
}

TEST(HostLink, ASilentCoreIsAProtocolErrorAfter10s) {
  Core core(60);
  auto link = HostLink::Connect(core.path());
  ASSERT_TRUE(link);
  core.Accept();
  auto start = std::chrono::steady_clock::now();
  auto launch = (*link)->Hello("0123456789abcdef", 1, kSecret);
  ASSERT_FALSE(launch);
  EXPECT_EQ(launch.error(), LinkError::kProtocolError);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9900));
}

TEST(HostLink, ReplyLinesHoldAtMost65535Bytes) {
  for (size_t size : {65535u, 65536u}) {
    Core core(60);
    auto link = HostLink::Connect(core.path());
    ASSERT_TRUE(link);
    std::string reply = R"({"type":"launch","title":")";
    reply += std::string(size - reply.size() - 2, 'x') + "\"}";
    ASSERT_EQ(reply.size(), size);
    std::thread serve([&] {
      core.Accept();
      core.ReadLine();
      core.Write(reply + "\n");
    });
    auto launch = (*link)->Hello("0123456789abcdef", 1, kSecret);
    serve.join();
    EXPECT_EQ(static_cast<bool>(launch), size == 65535) << size;
  }
}

// What a reader handed on, in order, and whether its end came.
struct Heard {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;
  bool ended = false;
  void operator()(std::optional<std::string> line) {
    std::lock_guard l(mu);
    if (line) {
      lines.push_back(*line);
    } else {
      ended = true;
    }
    cv.notify_all();
  }
  void WaitEnd() {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return ended; });
  }
};

// A link to core whose reader tells heard.
std::unique_ptr<HostLink> Listening(Core& core, Heard& heard) {
  auto link = HostLink::Connect(core.path());
  if (!link) return nullptr;
  core.Accept();
  (*link)->Listen([&heard](std::optional<std::string> l) { heard(std::move(l)); });
  return std::move(*link);
}

TEST(HostLink, TheReaderSplitsLinesAndEndsOnce) {
  Core core(60);
  Heard heard;
  auto link = Listening(core, heard);
  ASSERT_TRUE(link);
  std::string big(10000, 'b');
  core.Write("one\ntwo\n\n" + big.substr(0, 5000));
  core.Write(big.substr(5000) + "\nno line feed");
  core.Close();
  heard.WaitEnd();
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"one", "two", "", big}));
}

// Lines larger than the socket takes at once go out whole, each with its
// line feed, in order.
TEST(HostLink, ALongLineGoesOutWholeWithItsLineFeed) {
  Core core(60);
  auto link = HostLink::Connect(core.path());
  ASSERT_TRUE(link);
  ASSERT_GE(core.Accept(), 0);
  std::string big(6 << 20, 'w');
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('a' + i % 26);
  std::vector<std::string> read;
  std::thread reader([&] {
    for (int i = 0; i < 3; i++) read.push_back(core.ReadLine());
  });
  EXPECT_TRUE((*link)->Send(""));
  EXPECT_TRUE((*link)->Send(big));
  EXPECT_TRUE((*link)->Send("after"));
  reader.join();
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], "");
  EXPECT_TRUE(read[1] == big) << read[1].size();
  EXPECT_EQ(read[2], "after");
}

TEST(HostLink, ThirtyTwoMebibytesWithoutALineFeedEndTheReader) {
  Core core(60);
  Heard heard;
  auto link = Listening(core, heard);
  ASSERT_TRUE(link);
  std::string chunk(1 << 20, 'z');
  std::thread feed([&] {
    for (int i = 0; i < 33; i++)
      if (!core.Write(chunk)) break;
    core.Write("\n");
  });
  heard.WaitEnd();
  link.reset();  // the core's writes fail from here
  feed.join();
  EXPECT_TRUE(heard.lines.empty());
}

}  // namespace
}  // namespace fernwick::apphost
