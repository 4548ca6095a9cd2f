#include "core/apps/channel/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fernwick::pageapps {
namespace {


constexpr char kID[] = "0123456789abcdef";
constexpr char kSecret[] = "s3cret-of-the-child";

// The window's end of a connection.
class Client {
 public:
  explicit Client(int fd) : fd_(fd) {}
  ~Client() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool Write(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // The next line, or nullopt when the stream ended (or nothing came in 10 s).
  std::optional<std::string> Line() {
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
      char b[65536];
      ssize_t n = ::read(fd_, b, sizeof b);
      if (n <= 0) return std::nullopt;
      buf_.append(b, static_cast<size_t>(n));
    }
  }
  // Whether bytes wait to be read now.
  bool Readable() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  // What one read brings (after the lines already taken).
  std::string Chunk() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return "";
    char b[65536];
    ssize_t n = ::read(fd_, b, sizeof b);
    return n > 0 ? std::string(b, static_cast<size_t>(n)) : "";
  }
  // True when the server closed its end (after reading what is left).
  bool Ended() {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      char b[4096];
      ssize_t n = ::read(fd_, b, sizeof b);
      if (n <= 0) return true;
    }
  }

 private:
  int fd_;
  std::string buf_;
};

struct FakeSession : Session {
  std::mutex mu;
  std::vector<std::string> frames;
  bool closed = false;
  void Frame(const pageapps::Frame& f) override {
    std::lock_guard l(mu);
    frames.push_back(f.type + ":" + f.id + ":" + f.args);
  }
  void Close() override {
    std::lock_guard l(mu);
    closed = true;
  }
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    Record r;
    r.id = kID;
    r.name = "Todo";
    r.loader = 1;
    records_[kID] = r;
    server_.lookup = [this](const std::string& id) -> std::optional<Record> {
      std::lock_guard l(mu_);
      auto it = records_.find(id);
      if (it == records_.end()) return std::nullopt;
      return it->second;
    };
    server_.resolve = [this](const Record& r) {
      std::lock_guard l(mu_);
      if (missing_) {
        Launch m = Launch::Refuse("missing");
        m.path = "/docs/todo.html";
        return m;
      }
      Launch l2;
      l2.type = "launch";
      l2.url = "http://x.localhost:1/todo.html";
      l2.title = r.name;
      return l2;
    };
    server_.log = [this](const std::string& line) {
      std::lock_guard l(mu_);
      logs_.push_back(line);
    };
    server_.bridge = [this](const Record&, int64_t, SendFn send) {
      auto s = std::make_shared<FakeSession>();
      std::lock_guard l(mu_);
      sessions_.push_back(s);
      sends_.push_back(send);
      return s;
    };
    server_.ExpectChild(kID, kSecret);
  }
  void TearDown() override { server_.Stop(); }

  std::unique_ptr<Client> Connect() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    EXPECT_TRUE(server_.Accepted(sv[0]));
    return std::make_unique<Client>(sv[1]);
  }
  static std::string HelloLine(int v = 3, std::string id = kID, std::string secret = kSecret) {
    Hello h;
    h.type = "hello";
    h.v = v;
    h.id = std::move(id);
    h.secret = std::move(secret);
    h.pid = 42;
    return EncodeHello(h) + "\n";
  }
  // A window connected and launched.
  std::unique_ptr<Client> Launched() {
    auto c = Connect();
    EXPECT_TRUE(c->Write(HelloLine()));
    auto l = c->Line();
    EXPECT_TRUE(l && l->find("\"type\":\"launch\"") != std::string::npos) << l.value_or("(none)");
    return c;
  }
  void WaitFor(const std::function<bool()>& cond) {
    for (int i = 0; i < 1000 && !cond(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(cond());
  }

  std::mutex mu_;
  std::map<std::string, Record> records_;
  bool missing_ = false;
  std::vector<std::string> logs_;
  std::vector<std::shared_ptr<FakeSession>> sessions_;
  std::vector<SendFn> sends_;
  Server server_;
};

TEST_F(ServerTest, HelloRefusals) {
  struct Case {
    std::string name, line, want;
  } cases[] = {
      {"v 0", HelloLine(0), R"({"type":"refuse","code":"failed"})"},
      {"v 4", HelloLine(4), R"({"type":"refuse","code":"failed"})"},
      {"fraction v", R"({"type":"hello","v":3.5,"id":"0123456789abcdef"})" "\n", R"({"type":"refuse","code":"failed"})"},
      {"text v", R"({"type":"hello","v":"3","id":"0123456789abcdef"})" "\n", R"({"type":"refuse","code":"failed"})"},
      {"type case", R"({"type":"Hello","v":3,"id":"0123456789abcdef"})" "\n", R"({"type":"refuse","code":"failed"})"},
      {"not json", "hello\n", R"({"type":"refuse","code":"failed"})"},
      {"upper-case id", HelloLine(3, "0123456789ABCDEF"), R"({"type":"refuse","code":"unknown"})"},
      {"unknown id", HelloLine(3, "fedcba9876543210"), R"({"type":"refuse","code":"unknown"})"},
      {"no secret", HelloLine(3, kID, ""), R"({"type":"refuse","code":"untrusted"})"},
      {"wrong secret", HelloLine(3, kID, "s3cret-of-the-chile"), R"({"type":"refuse","code":"untrusted"})"},
      {"longer secret", HelloLine(3, kID, std::string(kSecret) + "x"), R"({"type":"refuse","code":"untrusted"})"},
  };
  for (const auto& c : cases) {
    auto client = Connect();
    ASSERT_TRUE(client->Write(c.line));
    EXPECT_EQ(client->Line().value_or("(none)"), c.want) << c.name;
    EXPECT_TRUE(client->Ended()) << c.name;
  }
  std::lock_guard l(mu_);
  ASSERT_FALSE(logs_.empty());
  EXPECT_EQ(logs_[0].rfind("Refused a launcher for Todo: pageapps: the connecting app is not the one Fernwick installed", 0),
            0u) << logs_[0];
}

// Both ends of a socket pair made by a process of account uid (the peer
// credentials of a pair are its maker's); false when none could be made.
bool PairOfAccount(uid_t uid, int out[2]) {
  int carrier[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, carrier) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    int pair[2];
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
      ::_exit(1);
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char room[CMSG_SPACE(sizeof pair)];
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = room;
    m.msg_controllen = sizeof room;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof pair);
    std::memcpy(CMSG_DATA(c), pair, sizeof pair);
    ::_exit(::sendmsg(carrier[1], &m, 0) == 1 ? 0 : 1);
  }
  ::close(carrier[1]);
  char byte = 0;
  iovec io{&byte, 1};
  alignas(cmsghdr) char room[CMSG_SPACE(2 * sizeof(int))];
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = room;
  m.msg_controllen = sizeof room;
  const bool got = child > 0 && ::recvmsg(carrier[0], &m, MSG_CMSG_CLOEXEC) == 1 && CMSG_FIRSTHDR(&m) != nullptr;
  if (got) std::memcpy(out, CMSG_DATA(CMSG_FIRSTHDR(&m)), 2 * sizeof(int));
  ::close(carrier[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  return got;
}

TEST_F(ServerTest, APeerOfAnotherAccountLearnsNoIDs) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a peer of another account needs root";
  for (const std::string& id : {std::string(kID), std::string("fedcba9876543210")}) {
    SCOPED_TRACE(id);
    int pair[2];
    ASSERT_TRUE(PairOfAccount(65534, pair));
    ASSERT_TRUE(server_.Accepted(pair[0]));
    Client client(pair[1]);
    ASSERT_TRUE(client.Write(HelloLine(3, id)));
    EXPECT_EQ(client.Line().value_or("(none)"), R"({"type":"refuse","code":"untrusted"})");
    EXPECT_TRUE(client.Ended());
  }
  std::lock_guard l(mu_);
  ASSERT_FALSE(logs_.empty());
  EXPECT_EQ(logs_.back(), "Refused a launcher: pageapps: the connecting app is not the one Fernwick installed: the peer "
                          "runs as uid 65534");
}

TEST_F(ServerTest, AnOverlongOrLateHelloGetsNoAnswer) {
  server_.hello_limit = std::chrono::milliseconds(300);
  auto longer = Connect();
  ASSERT_TRUE(longer->Write(std::string(5000, ' ')));
  EXPECT_TRUE(longer->Ended());
  auto silent = Connect();
  EXPECT_TRUE(silent->Ended());
  // The same hello padded to exactly the buffer is still read.
  std::string hello = HelloLine();
  auto padded = Connect();
  ASSERT_TRUE(padded->Write(std::string(kHelloBuffer - hello.size(), ' ') + hello));
  EXPECT_NE(padded->Line().value_or("").find("\"launch\""), std::string::npos);
}

TEST_F(ServerTest, FramesUpToMaxFrameAreRelayedByteForByte) {
  auto c = Launched();
  WaitFor([&] { std::lock_guard l(mu_); return !sessions_.empty(); });
  std::string head = R"({"type":"call","id":"1.a","args":)";
  std::string tail = "}\n";
  std::string payload = "\"" + std::string(kMaxFrame - head.size() - tail.size() - 2, 'x') + "\"";
  std::string frame = head + payload + tail;
  ASSERT_EQ(frame.size(), kMaxFrame);
  ASSERT_TRUE(c->Write(R"({"type":"call","id":"1.b","args":{ "a" : [1, 2.50] }})" "\n"));
  ASSERT_TRUE(c->Write(frame));
  auto s = sessions_[0];
  WaitFor([&] { std::lock_guard l(s->mu); return s->frames.size() == 2; });
  {
    std::lock_guard l(s->mu);
    EXPECT_EQ(s->frames[0], R"(call:1.b:{ "a" : [1, 2.50] })");
    EXPECT_EQ(s->frames[1], "call:1.a:" + payload);
  }
  // One byte more ends the connection, and its session closes.
  std::string over = head + "\"" + std::string(kMaxFrame - head.size() - tail.size() - 1, 'x') + "\"" + tail;
  ASSERT_EQ(over.size(), kMaxFrame + 1);
  c->Write(over);
  EXPECT_TRUE(c->Ended());
  WaitFor([&] { std::lock_guard l(s->mu); return s->closed; });
  EXPECT_FALSE(server_.Running(kID));
}

TEST_F(ServerTest, ASecondWindowReplacesTheFirst) {
  auto first = Launched();
  WaitFor([&] { return server_.Running(kID); });
  auto second = Launched();
  EXPECT_TRUE(first->Ended());
  WaitFor([&] { std::lock_guard l(mu_); return sessions_.size() == 2; });
  {
    std::lock_guard l(mu_);
    EXPECT_TRUE(sessions_[0]->closed);
  }
  // The registry names the second window: a focus reaches it.
  EXPECT_TRUE(server_.Focus(kID, "hi"));
  EXPECT_EQ(second->Line().value_or(""), R"({"type":"push","name":"focus","message":"hi"})");
  EXPECT_TRUE(server_.Moved(kID, "/new.html", "/docs/new.html"));
  EXPECT_EQ(second->Line().value_or(""), R"({"type":"moved","path":"/new.html","file":"/docs/new.html"})");
  {
    std::lock_guard l(mu_);
    EXPECT_TRUE(sends_[1](Frame{.type = "reply", .id = "1.a", .ok = true, .value = "[1]"}));
  }
  EXPECT_EQ(second->Line().value_or(""), R"({"type":"reply","id":"1.a","ok":true,"value":[1]})");
}

// A frame sent as followed waits for its sender's next one, and both go out
// in one write.
TEST_F(ServerTest, AFollowedFrameGoesOutWithTheNext) {
  auto c = Launched();
  WaitFor([&] { std::lock_guard l(mu_); return !sends_.empty(); });
  SendFn send;
  {
    std::lock_guard l(mu_);
    send = sends_[0];
  }
  EXPECT_TRUE(send(Frame{.type = "event", .id = "1.a", .name = "progress", .data = "1", .follows = true}));
  EXPECT_FALSE(c->Readable());
  EXPECT_TRUE(send(Frame{.type = "reply", .id = "1.a", .ok = true, .value = "2"}));
  EXPECT_EQ(c->Chunk(), R"({"type":"event","id":"1.a","name":"progress","data":1})" "\n"
                        R"({"type":"reply","id":"1.a","ok":true,"value":2})" "\n");
}

TEST_F(ServerTest, AFrameHandlerSeesTheLoopIdleOnlyWithNothingElseInHand) {
  // The loop's descriptor goes to a handler of a frame with nothing behind
  // it; a frame with another read after it, and any other thread, get none.
  struct Seeing : Session {
    std::mutex mu;
    std::vector<std::pair<std::string, bool>> seen;  // the frame's id, whether a descriptor came
    void Frame(const pageapps::Frame& f) override {
      const bool idle = Server::IdleFd() >= 0;
      std::lock_guard l(mu);
      seen.emplace_back(f.id, idle);
    }
    void Close() override {}
  };
  auto session = std::make_shared<Seeing>();
  server_.bridge = [&](const Record&, int64_t, SendFn) { return session; };
  auto c = Launched();
  auto count = [&] {
    std::lock_guard l(session->mu);
    return session->seen.size();
  };
  ASSERT_TRUE(c->Write(R"({"type":"call","id":"1.a"})" "\n"));
  WaitFor([&] { return count() == 1; });
  ASSERT_TRUE(c->Write(R"({"type":"call","id":"1.b"})" "\n" R"({"type":"call","id":"1.c"})" "\n"));
  WaitFor([&] { return count() == 3; });
  EXPECT_EQ(Server::IdleFd(), -1);
  std::lock_guard l(session->mu);
  EXPECT_EQ(session->seen, (std::vector<std::pair<std::string, bool>>{{"1.a", true}, {"1.b", false}, {"1.c", true}}));
}

TEST_F(ServerTest, AReplyToTheLastFrameInHandGoesOutBeforeItsHandlerEnds) {
  // What a handler on the loop sends goes out once the frames in hand are
  // handled, in one write; the final reply to the last of them at once, so
  // the window has it while the handler still tidies up. A frame that
  // follows (progress) still waits for what comes after it.
  struct Replying : Session {
    SendFn send;
    std::atomic<Client*> window{nullptr};
    std::mutex mu;
    std::vector<std::pair<std::string, bool>> seen;  // the frame's id, whether the window could read before it ended
    void Frame(const pageapps::Frame& f) override {
      const bool progress = f.id.ends_with(".p");
      pageapps::Frame out = progress ? pageapps::Frame{.type = "event", .id = f.id, .name = "progress", .data = "1",
                                                       .follows = true}
                                     : pageapps::Frame{.type = "reply", .id = f.id, .ok = true, .value = "2"};
      send(out);
      const bool readable = window.load()->Readable();
      std::lock_guard l(mu);
      seen.emplace_back(f.id, readable);
    }
    void Close() override {}
  };
  auto session = std::make_shared<Replying>();
  server_.bridge = [&](const Record&, int64_t, SendFn send) {
    session->send = std::move(send);
    return session;
  };
  auto c = Launched();
  session->window = c.get();
  struct Case {
    std::string frames;  // written at once
    size_t lines;        // the lines the window gets for them
  };
  const Case cases[] = {
      {R"({"type":"call","id":"1.a"})" "\n", 1},
      {R"({"type":"call","id":"1.b"})" "\n" R"({"type":"call","id":"1.c"})" "\n", 2},
      {R"({"type":"call","id":"1.p"})" "\n", 1},
  };
  size_t handled = 0;
  for (const Case& k : cases) {
    ASSERT_TRUE(c->Write(k.frames));
    // The window reads only once the handlers looked.
    handled += k.lines;
    WaitFor([&] {
      std::lock_guard l(session->mu);
      return session->seen.size() == handled;
    });
    for (size_t i = 0; i < k.lines; ++i) ASSERT_TRUE(c->Line()) << k.frames;
  }
  std::lock_guard l(session->mu);
  EXPECT_EQ(session->seen, (std::vector<std::pair<std::string, bool>>{
                               {"1.a", true}, {"1.b", false}, {"1.c", true}, {"1.p", false}}));
}

TEST_F(ServerTest, FramesBeforeTheSessionIsMadeWaitForIt) {
  // The bridge is slow: the window's first calls arrive before its session.
  std::mutex gate;
  gate.lock();
  auto slow = server_.bridge;
  server_.bridge = [&](const Record& r, int64_t pid, SendFn send) {
    std::lock_guard held(gate);
    return slow(r, pid, std::move(send));
  };
  auto c = Launched();
  ASSERT_TRUE(c->Write(R"({"type":"call","id":"1.a"})" "\n" R"({"type":"call","id":"1.b"})" "\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  gate.unlock();
  WaitFor([&] { std::lock_guard l(mu_); return !sessions_.empty(); });
  auto s = sessions_[0];
  WaitFor([&] { std::lock_guard l(s->mu); return s->frames.size() == 2; });
  std::lock_guard l(s->mu);
  EXPECT_EQ(s->frames, (std::vector<std::string>{"call:1.a:", "call:1.b:"}));
}

TEST_F(ServerTest, AWindowThatTakesNoAnswersIsNotReadFrom) {
  // Each call (4 KiB) is answered with 64 KiB; the window sends 400 calls
  // (25 MiB of answers) and reads nothing for a while.
  std::atomic<int> calls{0};
  struct Big : Session {
    SendFn send;
    std::atomic<int>* calls;
    void Frame(const pageapps::Frame& f) override {
      (*calls)++;
      send(pageapps::Frame{.type = "reply", .id = f.id, .ok = true, .value = "\"" + std::string(65536, 'v') + "\""});
    }
    void Close() override {}
  };
  server_.bridge = [&](const Record&, int64_t, SendFn send) {
    auto b = std::make_shared<Big>();
    b->send = std::move(send);
    b->calls = &calls;
    return b;
  };
  auto c = Launched();
  std::string frames;
  std::string pad(4096, 'p');
  for (int i = 0; i < 400; i++) frames += fmt::format(R"({{"type":"call","id":"1.{}","args":"{}"}})" "\n", i, pad);
  std::thread writer([&] { c->Write(frames); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Reading stopped once about a mebibyte of answers waited (plus what the
  // sockets hold).
  EXPECT_LT(calls.load(), 100);
  // Taking the answers in lets the rest be read and answered.
  for (int i = 0; i < 400; i++) {
    auto line = c->Line();
    ASSERT_TRUE(line) << i;
    ASSERT_EQ(line->rfind(fmt::format(R"({{"type":"reply","id":"1.{}","ok":true,"value":"vvv)", i), 0), 0u) << i;
  }
  writer.join();
  EXPECT_EQ(calls.load(), 400);
}

size_t Threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n++;
  return n;
}

TEST_F(ServerTest, IdleWindowsHoldNoThreads) {
  // One window first, so the workers that judge hellos are running.
  auto first = Launched();
  WaitFor([&] { std::lock_guard l(mu_); return sessions_.size() == 1; });
  size_t before = Threads();
  std::vector<std::unique_ptr<Client>> idle;
  std::vector<std::string> ids;
  for (int i = 1; i <= 200; i++) {
    std::string id = fmt::format("{:016x}", i);
    {
      std::lock_guard l(mu_);
      records_[id] = records_[kID];
      records_[id].id = id;
    }
    server_.ExpectChild(id, kSecret);
    auto c = Connect();
    ASSERT_TRUE(c->Write(HelloLine(3, id)));
    ASSERT_NE(c->Line().value_or("").find("\"launch\""), std::string::npos) << id;
    idle.push_back(std::move(c));
    ids.push_back(id);
  }
  // And as many connections that have not said hello yet.
  for (int i = 0; i < 50; i++) idle.push_back(Connect());
  WaitFor([&] { std::lock_guard l(mu_); return sessions_.size() == 201; });
  EXPECT_EQ(Threads(), before);
  for (const auto& id : ids) EXPECT_TRUE(server_.Running(id)) << id;
  // Each still answers on its own connection.
  EXPECT_TRUE(server_.Focus(ids[0], "a"));
  EXPECT_TRUE(server_.Focus(ids[199], "b"));
  EXPECT_EQ(idle[0]->Line().value_or(""), R"({"type":"push","name":"focus","message":"a"})");
  EXPECT_EQ(idle[199]->Line().value_or(""), R"({"type":"push","name":"focus","message":"b"})");
  // The limit holds: past kMaxWindowConns a connection is refused.
  while (1 + idle.size() < kMaxWindowConns) idle.push_back(Connect());
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  EXPECT_FALSE(server_.Accepted(sv[0]));
  Client refused(sv[1]);
  EXPECT_TRUE(refused.Ended());
}

TEST_F(ServerTest, MissingWaitsForLocate) {
  {
    std::lock_guard l(mu_);
    missing_ = true;
  }
  std::vector<std::string> opened;
  server_.open_url = [&](const Record&, const std::string& url) { opened.push_back(url); };
  server_.locate = [](const Record& r, const std::string& path) {
    if (path != "/docs/found.html") return Launch::Refuse("notHTML");
    Launch l;
    l.type = "launch";
    l.url = "http://x.localhost:1/found.html";
    l.title = r.name;
    return l;
  };
  auto c = Connect();
  ASSERT_TRUE(c->Write(HelloLine()));
  EXPECT_EQ(c->Line().value_or(""), R"({"type":"refuse","path":"/docs/todo.html","code":"missing"})");
  EXPECT_FALSE(server_.Running(kID));
  ASSERT_TRUE(c->Write(R"({"type":"open","url":"https://example.com/"})" "\n"));
  ASSERT_TRUE(c->Write(R"({"type":"locate","path":"/docs/other.txt"})" "\n"));
  EXPECT_EQ(c->Line().value_or(""), R"({"type":"refuse","code":"notHTML"})");
  ASSERT_TRUE(c->Write(R"({"type":"locate","path":"/docs/found.html"})" "\n"));
  EXPECT_EQ(c->Line().value_or(""), R"({"type":"launch","url":"http://x.localhost:1/found.html","title":"Todo"})");
  WaitFor([&] { return server_.Running(kID); });
  EXPECT_TRUE(opened.empty());  // "open" before the launch is ignored
}

TEST_F(ServerTest, MissingEndsAfterItsLimitWhateverArrives) {
  {
    std::lock_guard l(mu_);
    missing_ = true;
  }
  server_.missing_limit = std::chrono::milliseconds(500);
  auto c = Connect();
  ASSERT_TRUE(c->Write(HelloLine()));
  ASSERT_TRUE(c->Line());
  for (int i = 0; i < 3; i++) {
    c->Write(R"({"type":"reveal"})" "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(c->Ended());
}

TEST_F(ServerTest, FlushAndQuit) {
  // No window: saved, not present; Quit at once.
  EXPECT_EQ(server_.Flush(kID, std::chrono::seconds(1)), std::make_pair(true, false));
  EXPECT_TRUE(server_.Quit(kID, std::chrono::seconds(1)));

  auto c = Launched();
  WaitFor([&] { return server_.Running(kID); });
  // Two "flushed" while nobody waits: the first is kept, then discarded by
  // the next Flush, which waits for its own answer.
  ASSERT_TRUE(c->Write(R"({"type":"flushed","ok":true})" "\n" R"({"type":"flushed"})" "\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::thread answer([&] {
    EXPECT_EQ(c->Line().value_or(""), R"({"type":"push","name":"flush"})");
    c->Write(R"({"type":"flushed","ok":false})" "\n");
  });
  EXPECT_EQ(server_.Flush(kID, std::chrono::seconds(10)), std::make_pair(false, true));
  answer.join();
  // No answer in time: not saved, present.
  EXPECT_EQ(server_.Flush(kID, std::chrono::milliseconds(200)), std::make_pair(false, true));
  ASSERT_TRUE(c->Line());
  // FlushAll holds the windows that answered.
  std::thread all([&] {
    EXPECT_EQ(c->Line().value_or(""), R"({"type":"push","name":"flush"})");
    c->Write(R"({"type":"flushed","ok":true})" "\n");
  });
  auto got = server_.FlushAll(std::chrono::seconds(10));
  all.join();
  EXPECT_EQ(got, (std::map<std::string, bool>{{kID, true}}));
  // Quit waits for the window to go; a window that stays past the limit is false.
  EXPECT_FALSE(server_.Quit(kID, std::chrono::milliseconds(200)));
  EXPECT_EQ(c->Line().value_or(""), R"({"type":"push","name":"quit"})");
  std::thread closer([&] {
    EXPECT_EQ(c->Line().value_or(""), R"({"type":"push","name":"quit"})");
    c->Close();
  });
  EXPECT_TRUE(server_.Quit(kID, std::chrono::seconds(10)));
  closer.join();
  WaitFor([&] { return !server_.Running(kID); });
  // A window that closes during a flush: saved, not present.
  auto d = Launched();
  WaitFor([&] { return server_.Running(kID); });
  std::thread gone([&] {
    d->Line();
    d->Close();
  });
  EXPECT_EQ(server_.Flush(kID, std::chrono::seconds(10)), std::make_pair(true, false));
  gone.join();
}

TEST_F(ServerTest, UninstallFromTheWindow) {
  int calls = 0;
  server_.uninstall = [&](const Record&) -> base::Status {
    if (++calls == 1) return std::unexpected(base::Error("pageapps: busy"));
    std::lock_guard l(mu_);
    records_.clear();
    return {};
  };
  auto c = Launched();
  ASSERT_TRUE(c->Write(R"({"type":"uninstall"})" "\n"));
  EXPECT_EQ(c->Line().value_or(""), R"({"type":"refuse","code":"failed"})");
  ASSERT_TRUE(c->Write(R"({"type":"uninstall"})" "\n"));
  EXPECT_EQ(c->Line().value_or(""), R"({"type":"done"})");
  EXPECT_TRUE(c->Ended());
  std::lock_guard l(mu_);
  EXPECT_EQ(logs_.back(), "Could not uninstall Todo: pageapps: busy");
}

TEST_F(ServerTest, OlderWindowsGetNoSessionAndAreResealed) {
  std::mutex rm;
  std::vector<std::string> resealed;
  server_.reseal = [&](const Record& r) {
    std::lock_guard l(rm);
    resealed.push_back(r.id);
  };
  auto c = Connect();
  ASSERT_TRUE(c->Write(HelloLine(2)));
  // Over the socket a version-2 window with the child's secret is launched.
  EXPECT_NE(c->Line().value_or("").find("\"launch\""), std::string::npos);
  ASSERT_TRUE(c->Write(R"({"type":"call","id":"1.a"})" "\n"));
  c->Close();
  WaitFor([&] { std::lock_guard l(rm); return resealed.size() == 1; });
  std::lock_guard l(mu_);
  EXPECT_TRUE(sessions_.empty());
}

TEST(ChildWindow, PipesCarryTheChannelAndCheckTheSecret) {
  std::signal(SIGPIPE, SIG_IGN);
  struct Case {
    std::string hello, want;
  } cases[] = {
      {R"({"type":"hello","v":3,"id":"0123456789abcdef","secret":"abc"})", "launch"},
      {R"({"type":"hello","v":3,"id":"0123456789abcdef","secret":"abd"})", "untrusted"},
      {R"({"type":"hello","v":3,"id":"0123456789abcdef","secret":"ab"})", "untrusted"},
      {R"({"type":"hello","v":2,"id":"0123456789abcdef","secret":"abc"})", "untrusted"},
  };
  for (const auto& c : cases) {
    Server server;
    server.lookup = [](const std::string& id) -> std::optional<Record> {
      Record r;
      r.id = id;
      r.name = "Todo";
      return r;
    };
    server.resolve = [](const Record&) {
      Launch l;
      l.type = "launch";
      return l;
    };
    int to_core[2], to_child[2];
    ASSERT_EQ(::pipe2(to_core, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    auto conn = Conn::Pipes(to_core[0], to_child[1], nullptr);
    ASSERT_TRUE(conn);
    std::thread serving([&] { server.ServeChild(*conn, kID, "abc"); });
    ASSERT_EQ(::write(to_core[1], (c.hello + "\n").data(), c.hello.size() + 1), static_cast<ssize_t>(c.hello.size() + 1));
    char buf[256];
    ssize_t n = ::read(to_child[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(buf, n).find(c.want), std::string::npos) << c.hello << " -> " << std::string(buf, n);
    ::close(to_core[1]);
    serving.join();
    ::close(to_child[0]);
  }
}

TEST(ChildWindow, ADeadlineEndsTheChild) {
  int to_core[2], to_child[2];
  ASSERT_EQ(::pipe2(to_core, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  bool killed = false;
  auto conn = Conn::Pipes(to_core[0], to_child[1], [&] { killed = true; });
  ASSERT_TRUE(conn);
  Server server;
  server.child_hello_limit = std::chrono::milliseconds(200);
  server.ServeChild(*conn, kID, "abc");
  EXPECT_TRUE(killed);
  EXPECT_TRUE((*conn)->closed());
  ::close(to_core[1]);
  ::close(to_child[0]);
}

// A child that said hello on the socket lives as long as that connection:
// its unused pipes' hello limit neither kills it nor ends it, and the end of
// the socket connection (or EndConn of its pipes) ends it.
TEST_F(ServerTest, AChildOnTheSocketOutlivesItsPipesHelloLimit) {
  for (bool by_end_conn : {false, true}) {
    SCOPED_TRACE(by_end_conn ? "EndConn of the pipes" : "socket closed");
    server_.child_hello_limit = std::chrono::milliseconds(300);
    int to_core[2], to_child[2];
    ASSERT_EQ(::pipe2(to_core, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    std::atomic<bool> killed{false}, ended{false};
    auto conn = Conn::Pipes(to_core[0], to_child[1], [&] { killed = true; });
    ASSERT_TRUE(conn);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(server_.ServeChild(*conn, kID, kSecret, [&] { ended = true; }));
    auto c = Launched();
    // The core lets go of the pipes once the socket stands for the child.
    char b;
    pollfd p{to_child[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_EQ(::read(to_child[0], &b, 1), 0);
    // Past the pipes' limit, the window is still served and nothing ended.
    std::this_thread::sleep_until(started + 3 * server_.child_hello_limit);
    EXPECT_TRUE(server_.Running(kID));
    EXPECT_FALSE(ended);
    if (by_end_conn) {
      ASSERT_TRUE(server_.EndConn(*conn));
      EXPECT_TRUE(c->Ended());
    } else {
      c->Close();
    }
    WaitFor([&] { return ended.load(); });
    EXPECT_FALSE(killed);
    ::close(to_core[1]);
    ::close(to_child[0]);
  }
}

}  // namespace
}  // namespace fernwick::pageapps
