#include "core/system/platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/system/platform/peer_cred.h"
#include "core/system/platform/socket_io.h"

namespace fernwick::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kBannerTimeout = seconds(2);
constexpr auto kAnswerWriteTimeout = seconds(2);
constexpr auto kFrameTimeout = seconds(5);
constexpr auto kAnswerTimeout = seconds(10);
constexpr auto kCommandConnectTimeout = seconds(1);
constexpr auto kOwnerProbe = milliseconds(20);
constexpr size_t kMaxFrameBytes = 65536;
constexpr size_t kMaxAnswerBytes = 1024;

constexpr std::string_view kMalformed = "refused malformed command";
constexpr std::string_view kRefusedPrefix = "refused ";
constexpr std::string_view kNotThisUser = "the command did not come from this user";
constexpr std::string_view kStarting = "starting";
constexpr std::string_view kCommandShape = "a command is one line of at most 4096 bytes";
constexpr std::string_view kNoAnswer = "the running instance did not answer the command";

// The registrations, shared with the connection tasks (which may outlive
// the guard's own calls).
struct Registry {
  std::mutex mu;
  SingleInstance::FileCallback callback;
  std::vector<std::string> pending;
  SingleInstance::CommandHandler command;
};

// Reads the command frame after the peeked NUL. Gives the command text, or
// nothing when the frame is malformed.
std::optional<std::string> ReadCommand(int fd, Deadline deadline) {
  std::string command;
  bool nul_seen = false;
  size_t total = 0;
  char buf[4096];
  while (true) {
    size_t room = std::min(sizeof buf, kMaxFrameBytes - total);
    if (room == 0) return std::nullopt;
    auto n = ReadSomeBy(fd, buf, room, deadline);
    if (!n || *n == 0) return std::nullopt;
    total += *n;
    for (size_t i = 0; i < *n; ++i) {
      unsigned char c = static_cast<unsigned char>(buf[i]);
      if (!nul_seen) {
        nul_seen = true;  // the NUL that was peeked
        continue;
      }
      if (c == '\n') {
        if (command.empty()) return std::nullopt;
        return command;
      }
      if (command.size() == kMaxCommandBytes || c < 0x20 || c > 0x7E) return std::nullopt;
      command.push_back(static_cast<char>(c));
    }
  }
}

// Reads the rest of a file frame up to the end of the stream (at most the
// frame limit); nothing on a read error or time-out.
std::optional<std::string> ReadPath(int fd, Deadline deadline) {
  std::string path;
  char buf[4096];
  while (path.size() < kMaxFrameBytes) {
    auto n = ReadSomeBy(fd, buf, std::min(sizeof buf, kMaxFrameBytes - path.size()), deadline);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    path.append(buf, *n);
  }
  return path;
}

std::string OneLine(std::string answer) {
  for (char& c : answer) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  answer.push_back('\n');
  return answer;
}

// Serves one connection; the descriptor stays open (its owner closes it).
void ServeConnection(int fd, std::shared_ptr<Registry> reg) {
  (void)WriteAllBy(fd, kInstanceBanner, DeadlineIn(kBannerTimeout));
  Deadline deadline = DeadlineIn(kFrameTimeout);

  char first = 0;
  bool have_first = false;
  {
    auto r = [&]() -> base::Result<size_t> {
      while (true) {
        ssize_t n = recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return base::FailErrno("platform: read", errno);
        pollfd p{fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return base::Fail("platform: i/o timeout", base::kTimeout);
        poll(&p, 1, static_cast<int>(left.count()));
      }
    }();
    have_first = r && *r == 1;
  }
  const bool same_user = PeerUIDIsSelf(fd);

  if (have_first && first == '\0') {
    SingleInstance::CommandHandler handler;
    {
      std::lock_guard lock(reg->mu);
      handler = reg->command;
    }
    auto command = ReadCommand(fd, deadline);
    std::string answer;
    if (!command) {
      answer = kMalformed;
    } else if (!same_user) {
      answer = std::string(kRefusedPrefix) + std::string(kNotThisUser);
    } else if (!handler) {
      answer = kStarting;
    } else {
      answer = handler(*command);
    }
    (void)WriteAllBy(fd, OneLine(std::move(answer)), DeadlineIn(kAnswerWriteTimeout));
    return;
  }

  if (!same_user) return;
  auto path = ReadPath(fd, deadline);
  if (!path || path->empty()) return;
  std::unique_lock lock(reg->mu);
  if (reg->callback) {
    auto callback = reg->callback;
    lock.unlock();
    callback(*path);
  } else {
    reg->pending.push_back(std::move(*path));
  }
}

// The connections being served, each on a thread of its own that is joined
// once it ended (and at the latest when the owner stops listening).
class Connections {
 public:
  // Serves fd (taken over) on a new thread; false when too many are open.
  bool Serve(int fd, std::shared_ptr<Registry> reg) {
    std::lock_guard lk(mu_);
    ReapLocked();
    if (open_.size() >= kMaxConnections) return false;
    auto c = std::make_unique<Conn>();
    c->fd.reset(fd);
    Conn* raw = c.get();
    try {
      c->thread = std::thread([this, raw, reg = std::move(reg)] {
        ServeConnection(raw->fd.get(), reg);
        // Closed under the lock: StopAll never touches a closed descriptor.
        std::lock_guard l(mu_);
        raw->fd.reset();
        raw->done = true;
      });
    } catch (const std::system_error& e) {
      // This one launch is refused; the caller closes its descriptor.
      fmt::print(stderr, "single instance: cannot serve a launch: {}\n", e.what());
      (void)c->fd.release();
      return false;
    }
    open_.push_back(std::move(c));
    return true;
  }
  // Ends every connection's reads and waits for every thread.
  void StopAll() {
    std::vector<std::unique_ptr<Conn>> all;
    {
      std::lock_guard lk(mu_);
      for (auto& c : open_) {
        if (!c->done) ::shutdown(c->fd.get(), SHUT_RDWR);
      }
      all.swap(open_);
    }
    for (auto& c : all) c->thread.join();
  }

 private:
  static constexpr size_t kMaxConnections = 32;
  struct Conn {
    ScopedFd fd;
    std::thread thread;
    bool done = false;
  };
  void ReapLocked() {
    for (auto it = open_.begin(); it != open_.end();) {
      if ((*it)->done) {
        (*it)->thread.join();  // its last step was setting done
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::mutex mu_;
  std::vector<std::unique_ptr<Conn>> open_;
};

// True when the 27 bytes the peer sends first are the banner.
bool BannerOK(int fd) {
  auto got = ReadExactBy(fd, kInstanceBanner.size(), DeadlineIn(kBannerTimeout));
  return got && *got == kInstanceBanner;
}

class SocketSingleInstance final : public SingleInstance {
 public:
  explicit SocketSingleInstance(const std::string& dir)
      : sock_path_(dir + "/sock"), lock_path_(dir + "/lock"), reg_(std::make_shared<Registry>()) {}

  ~SocketSingleInstance() override { Unlock(); }

  void OnCommand(CommandHandler handler) override {
    std::lock_guard lock(reg_->mu);
    reg_->command = std::move(handler);
  }

  void OnFileReceived(FileCallback callback) override {
    std::vector<std::string> queued;
    {
      std::lock_guard lock(reg_->mu);
      reg_->callback = callback;
      queued.swap(reg_->pending);
    }
    if (!callback) return;
    for (const auto& p : queued) callback(p);
  }

  size_t PendingFilePaths() override {
    std::lock_guard lock(reg_->mu);
    return reg_->pending.size();
  }

  base::Result<std::string> SendCommand(std::string_view command) override {
    if (command.empty() || command.size() > kMaxCommandBytes ||
        command.find_first_of(std::string_view("\0\n", 2)) != std::string_view::npos) {
      return base::Fail(std::string(kCommandShape), base::kInvalid);
    }
    ScopedFd fd(TRY(ConnectUnix(sock_path_, kCommandConnectTimeout)));
    if (!BannerOK(fd.get())) return NotAnInstance();
    std::string frame;
    frame.reserve(command.size() + 2);
    frame.push_back('\0');
    frame.append(command);
    frame.push_back('\n');
    TRY(WriteAllBy(fd.get(), frame, DeadlineIn(kAnswerWriteTimeout)));

    Deadline deadline = DeadlineIn(kAnswerTimeout);
    std::string line;
    char buf[kMaxAnswerBytes];
    while (true) {
      size_t n = TRY(ReadSomeBy(fd.get(), buf, kMaxAnswerBytes - line.size(), deadline));
      if (n == 0) {
        if (line.empty()) return base::Fail(std::string(kNoAnswer), base::kEOF);
        return base::Fail("platform: the answer ended without a line feed", base::kEOF);
      }
      line.append(buf, n);
      if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
      if (line.size() >= kMaxAnswerBytes) return base::Fail("platform: the answer is too long", base::kTooLarge);
    }
  }

  base::Status SendFilePath(std::string_view path) override {
    ScopedFd fd(TRY(ConnectUnix(sock_path_, std::nullopt)));
    if (!BannerOK(fd.get())) return NotAnInstance();
    // The owner reads until the end of the stream; no deadline of our own
    // beyond its 5 seconds.
    return WriteAllBy(fd.get(), path, DeadlineIn(kFrameTimeout));
  }

  base::Result<bool> TryLock() override {
    if (listen_fd_.get() >= 0) return true;
    if (LiveOwnerAnswers()) return false;

    // The flock on "lock" is what makes an owner: a holder is alive (the
    // kernel drops the lock with the process), so busy means another owner
    // exists or is taking over right now.
    ScopedFd lock;
    while (true) {
      lock.reset(open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
      if (lock.get() < 0) return LockFileError(errno);
      if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return false;
        return LockFileError(errno);
      }
      // An owner that was leaving may have removed the file we opened; the
      // lock only counts on the file that is at the path now.
      struct stat held, at_path;
      if (fstat(lock.get(), &held) != 0) return LockFileError(errno);
      if (stat(lock_path_.c_str(), &at_path) == 0 && at_path.st_dev == held.st_dev &&
          at_path.st_ino == held.st_ino) {
        break;
      }
    }

    // With the lock held no other owner is listening: whatever "sock" is
    // there was left by one that ended.
    unlink(sock_path_.c_str());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (sock_path_.size() >= sizeof addr.sun_path) return SocketError("cannot create socket", ENAMETOOLONG);
    memcpy(addr.sun_path, sock_path_.data(), sock_path_.size());
    ScopedFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0) return SocketError("cannot create socket", errno);
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener.get(), SOMAXCONN) != 0) {
      int err = errno;
      unlink(sock_path_.c_str());
      return SocketError("cannot create socket", err);
    }
    if (chmod(sock_path_.c_str(), 0600) != 0) {
      int err = errno;
      unlink(sock_path_.c_str());
      return SocketError("cannot secure socket permissions", err);
    }
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(lock.get(), 0) != 0 ||
        pwrite(lock.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
      int err = errno;
      unlink(sock_path_.c_str());
      return LockFileError(err);
    }

    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      int err = errno;
      unlink(sock_path_.c_str());
      return SocketError("cannot create socket", err);
    }
    wake_read_.reset(wake[0]);
    wake_write_.reset(wake[1]);
    listen_fd_ = std::move(listener);
    lock_fd_ = std::move(lock);
    connections_ = std::make_shared<Connections>();
    try {
      accept_thread_ =
          std::thread(&SocketSingleInstance::AcceptLoop, listen_fd_.get(), wake_read_.get(), reg_, connections_);
    } catch (const std::system_error& e) {
      // The lock stays held (this process is the owner); only later launches
      // cannot hand their files over: the socket's name is removed, so they
      // find nothing to connect to and wait on.
      fmt::print(stderr, "single instance: cannot listen for later launches: {}\n", e.what());
      unlink(sock_path_.c_str());
    }
    return true;
  }

  bool WaitForOwner(std::chrono::milliseconds limit) override {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (LiveOwnerAnswers()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(kOwnerProbe);
    }
  }

  void Unlock() override {
    StopAccepting();
    if (lock_fd_.get() >= 0) {
      unlink(sock_path_.c_str());
      unlink(lock_path_.c_str());
      lock_fd_.reset();  // closing lets the lock go
    }
  }

 private:
  static std::unexpected<base::Error> NotAnInstance(const std::string& sock) {
    return base::Failf("peer on {} is not an fernwick instance", sock);
  }
  std::unexpected<base::Error> NotAnInstance() const { return NotAnInstance(sock_path_); }
  static std::unexpected<base::Error> LockFileError(int err) {
    return base::Fail(base::Error::FromErrno("cannot write lock file", err));
  }
  static std::unexpected<base::Error> SocketError(std::string_view what, int err) {
    return base::Fail(base::Error::FromErrno(what, err));
  }

  // A connect to "sock" that is answered with the banner.
  bool LiveOwnerAnswers() const {
    auto fd = ConnectUnix(sock_path_, kCommandConnectTimeout);
    if (!fd) return false;
    ScopedFd owned(*fd);
    return BannerOK(owned.get());
  }

  static void AcceptLoop(int listen_fd, int wake_fd, std::shared_ptr<Registry> reg,
                         std::shared_ptr<Connections> conns) {
    while (true) {
      pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents) return;
      int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          usleep(10'000);  // out of descriptors for now; try again shortly
          continue;
        }
        return;
      }
      if (!conns->Serve(fd, reg)) ::close(fd);  // too many at once: refused unread
    }
  }

  void StopAccepting() {
    if (accept_thread_.joinable()) {
      char b = 1;
      (void)!write(wake_write_.get(), &b, 1);
      accept_thread_.join();
    }
    if (connections_) connections_->StopAll();
    connections_.reset();
    listen_fd_.reset();
    wake_read_.reset();
    wake_write_.reset();
  }

  const std::string sock_path_;
  const std::string lock_path_;
  std::shared_ptr<Registry> reg_;
  ScopedFd listen_fd_;
  ScopedFd lock_fd_;
  ScopedFd wake_read_, wake_write_;
  std::thread accept_thread_;
  std::shared_ptr<Connections> connections_;
};

}  // namespace

std::unique_ptr<SingleInstance> NewSingleInstance(const std::string& dir) {
  return std::make_unique<SocketSingleInstance>(dir);
}

}  // namespace fernwick::platform
