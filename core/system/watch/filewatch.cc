#include "core/system/watch/filewatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <set>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::filewatch {
namespace fp = base::filepath;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kEventCapacity = 16;
// While a watcher's events wait for room in its channel, the loop looks
// again this often.
constexpr auto kBacklogRetry = std::chrono::milliseconds(5);
// Beyond this many waiting events, a "changed" that repeats the one before
// it is merged into it.
constexpr size_t kBacklogLimit = 4096;

constexpr uint32_t kDirMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFileMask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp FromStat(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size,
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Present: exists (links followed), is a regular file, and not in a trash.
bool Present(const std::string& path, struct stat* st) {
  return stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode) && !InTrashPath(path);
}

}  // namespace

std::string CanonicalWatchPath(const std::string& path) {
  if (path.empty()) return path;
  auto abs = fp::Abs(path);
  std::string a = abs ? *abs : path;
  if (auto r = fp::EvalSymlinks(a)) return fp::Clean(*r);
  auto dir = fp::EvalSymlinks(fp::Dir(a));
  if (!dir) return fp::Clean(a);
  return fp::Join(fp::Clean(*dir), fp::Base(a));
}

bool InTrashPath(std::string_view path_in) {
  std::string path = base::ReplaceAll(path_in, "\\", "/");
  for (std::string_view marker : {"/.Trash/", "/.Trashes/", "/Trash/files/", "/.Trash-"}) {
    if (base::Contains(path, marker)) return true;
  }
  return base::Contains(base::ToLower(path), "/$recycle.bin/");
}

// The state of one watcher. The fields under mu are shared with the
// watcher's callers; the rest belong to the loop's thread once the watcher
// is adopted.
struct Watcher::State {
  base::Chan<Event> events{kEventCapacity};
  Timing timing;

  mutable std::mutex mu;
  std::string cur_path;
  std::string next_path;
  bool has_target = false;
  bool stopped = false;

  // The loop's own.
  int dir_wd = -1, file_wd = -1;
  int file_fd = -1;  // O_PATH descriptor of the watched file: follows it across renames
  std::string path, dir;
  Stamp stamp;
  bool have_stamp = false;
  bool absent = false;
  bool pending = false;  // a look is due at deadline; first is the first event of its burst
  Clock::time_point deadline{}, first{};
  std::deque<Event> backlog;  // events waiting for room in the channel

  bool TakeRetarget(std::string* out) {
    std::lock_guard lk(mu);
    if (!has_target) return false;
    *out = next_path;
    has_target = false;
    return true;
  }
  void SetCurrentPath(const std::string& p) {
    std::lock_guard lk(mu);
    if (!has_target) cur_path = p;
  }
  void Enqueue(Event e) {
    if (backlog.size() >= kBacklogLimit && e.kind == kChanged && backlog.back() == e) return;
    backlog.push_back(std::move(e));
  }
};

namespace {

// One inotify instance and one thread serve every watcher of the process;
// kernel events are dispatched by watch descriptor. The thread runs while
// at least one watcher is registered and is joined when the last one leaves.
class Loop {
 public:
  Loop(int ino, int wake) : ino_(ino), wake_(wake) {}
  ~Loop() {
    ::close(ino_);
    ::close(wake_);
  }

  void Start() { thread_ = std::thread([this] { Run(); }); }
  void Join() {
    {
      std::lock_guard lk(mu_);
      quit_ = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
  }
  void Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  }

  // Hands s to the loop and waits until it is armed.
  void Adopt(Watcher::State* s) {
    std::unique_lock lk(mu_);
    incoming_.push_back(s);
    Wake();
    done_cv_.wait(lk, [&] { return adopted_.count(s) != 0; });
    adopted_.erase(s);
  }
  // Takes s out of the loop and waits until the loop has let go of it.
  void Release(Watcher::State* s) {
    std::unique_lock lk(mu_);
    leaving_.push_back(s);
    Wake();
    done_cv_.wait(lk, [&] { return released_.count(s) != 0; });
    released_.erase(s);
  }

 private:
  // Adds a watch for s; the descriptor is shared with every other watcher
  // that watches the same inode.
  int AddWatch(Watcher::State* s, const std::string& path, uint32_t mask) {
    int wd = inotify_add_watch(ino_, path.c_str(), mask | IN_MASK_ADD);
    if (wd >= 0) users_[wd].push_back(s);
    return wd;
  }
  void DropWatch(Watcher::State* s, int wd) {
    auto it = users_.find(wd);
    if (it == users_.end()) return;  // the kernel already dropped it
    auto& v = it->second;
    for (auto u = v.begin(); u != v.end(); ++u) {
      if (*u == s) {
        v.erase(u);
        break;
      }
    }
    if (v.empty()) {
      inotify_rm_watch(ino_, wd);
      users_.erase(it);
    }
  }
  // The kernel ended a watch (its inode is gone): nobody holds it any more.
  void Ignored(int wd) {
    auto it = users_.find(wd);
    if (it == users_.end()) return;
    for (Watcher::State* s : it->second) {
      if (s->dir_wd == wd) s->dir_wd = -1;
      if (s->file_wd == wd) s->file_wd = -1;
    }
    users_.erase(it);
  }

  void CloseDirWatch(Watcher::State& s) {
    if (s.dir_wd >= 0) DropWatch(&s, s.dir_wd);
    s.dir_wd = -1;
  }
  void CloseFileWatch(Watcher::State& s) {
    if (s.file_wd >= 0) DropWatch(&s, s.file_wd);
    s.file_wd = -1;
    if (s.file_fd >= 0) ::close(s.file_fd);
    s.file_fd = -1;
  }
  void ReopenDirWatch(Watcher::State& s, const std::string& d) {
    int wd = AddWatch(&s, d, kDirMask | IN_ONLYDIR);
    if (s.dir_wd >= 0) DropWatch(&s, s.dir_wd);
    s.dir_wd = wd;
  }
  // Opens the file watch; true when the file descriptor is open.
  bool ReopenFileWatch(Watcher::State& s, const std::string& p) {
    CloseFileWatch(s);
    int fd = ::open(p.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    int wd = AddWatch(&s, p, kFileMask);
    if (wd < 0) {
      ::close(fd);
      return false;
    }
    s.file_fd = fd;
    s.file_wd = wd;
    return true;
  }

  void Arm(Watcher::State& s, const std::string& p) {
    CloseFileWatch(s);
    s.pending = false;
    s.path = p;
    s.dir = fp::Dir(p);
    ReopenDirWatch(s, s.dir);
    struct stat st;
    if (!Present(s.path, &st)) {
      s.have_stamp = false;
      s.absent = true;
      return;
    }
    struct stat fst;
    if (ReopenFileWatch(s, s.path) && fstat(s.file_fd, &fst) == 0) st = fst;
    s.stamp = FromStat(st);
    s.have_stamp = true;
    s.absent = false;
  }

  void Disarm(Watcher::State& s) {
    CloseFileWatch(s);
    CloseDirWatch(s);
    s.backlog.clear();
  }

  // The current path of the watched file through its descriptor, or empty
  // when it is gone.
  static std::string FdPath(const Watcher::State& s) {
    char buf[4096];
    std::string link = fmt::format("/proc/self/fd/{}", s.file_fd);
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string p(buf, static_cast<size_t>(n));
    if (base::HasSuffix(p, " (deleted)")) return {};
    return p;
  }

  // Looks at the file once; returns a delay after which to look again, or 0.
  Clock::duration Inspect(Watcher::State& s) {
    struct stat st;
    if (Present(s.path, &st)) {
      auto since = Clock::now() - s.first;
      if (st.st_size == 0 && s.have_stamp && s.stamp.size > 0 && since < s.timing.burst) return s.timing.burst - since;
      if (s.dir_wd < 0) ReopenDirWatch(s, s.dir);
      Stamp now = FromStat(st);
      if (s.file_fd < 0 || !s.have_stamp || now.dev != s.stamp.dev || now.ino != s.stamp.ino) {
        struct stat fst;
        if (ReopenFileWatch(s, s.path) && fstat(s.file_fd, &fst) == 0) now = FromStat(fst);
      }
      if (!s.have_stamp || s.absent || !(now == s.stamp)) {
        s.stamp = now;
        s.have_stamp = true;
        s.absent = false;
        s.Enqueue({std::string(kChanged), s.path, ""});
      }
      return Clock::duration::zero();
    }
    if (s.file_fd >= 0) {
      std::string moved = FdPath(s);
      if (!moved.empty()) {
        moved = CanonicalWatchPath(moved);
        struct stat fst, nst;
        if (!InTrashPath(moved) && fstat(s.file_fd, &fst) == 0 && fst.st_nlink > 0 &&
            stat(moved.c_str(), &nst) == 0 && fst.st_dev == nst.st_dev && fst.st_ino == nst.st_ino) {
          if (moved == s.path) return Clock::duration::zero();
          std::string old = s.path;
          s.path = moved;
          s.SetCurrentPath(moved);
          s.stamp = FromStat(nst);
          s.have_stamp = true;
          s.absent = false;
          std::string new_dir = fp::Dir(moved);
          if (new_dir != s.dir) {
            s.dir = new_dir;
            ReopenDirWatch(s, s.dir);
          }
          s.Enqueue({std::string(kMoved), moved, old});
          return Clock::duration::zero();
        }
      }
    }
    CloseFileWatch(s);
    struct stat dst;
    if (stat(s.dir.c_str(), &dst) != 0) CloseDirWatch(s);
    s.have_stamp = false;
    if (!s.absent) {
      s.absent = true;
      s.Enqueue({std::string(kMissing), s.path, ""});
    }
    return Clock::duration::zero();
  }

  // A kernel event for s: a look is due after the burst settles.
  static void Poke(Watcher::State& s, Clock::time_point now) {
    if (!s.pending) {
      s.pending = true;
      s.first = now;
      s.deadline = now + s.timing.settle;
    } else {
      s.deadline = std::min(now + s.timing.settle, s.first + s.timing.burst);
    }
  }

  // Moves waiting events into the channel as far as it has room.
  static void Deliver(Watcher::State& s) {
    while (!s.backlog.empty()) {
      if (s.events.Closed()) {
        s.backlog.clear();
        return;
      }
      if (!s.events.TrySend(s.backlog.front())) return;
      s.backlog.pop_front();
    }
  }

  // Watchers joining and leaving; false when the loop is to end.
  bool TakeChanges() {
    std::vector<Watcher::State*> in, out;
    bool quit;
    {
      std::lock_guard lk(mu_);
      in.swap(incoming_);
      out.swap(leaving_);
      quit = quit_;
    }
    for (Watcher::State* s : in) {
      std::string p;
      {
        std::lock_guard lk(s->mu);
        p = s->cur_path;
        s->has_target = false;
      }
      Arm(*s, p);
      members_.push_back(s);
    }
    for (Watcher::State* s : out) {
      Disarm(*s);
      std::erase(members_, s);
    }
    if (!in.empty() || !out.empty()) {
      std::lock_guard lk(mu_);
      for (Watcher::State* s : in) adopted_.insert(s);
      for (Watcher::State* s : out) released_.insert(s);
      done_cv_.notify_all();
    }
    return !quit;
  }

  void ReadKernel() {
    alignas(struct inotify_event) char buf[8 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
    auto now = Clock::now();
    while (true) {
      ssize_t n = ::read(ino_, buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        if (ev->mask & IN_Q_OVERFLOW) {
          for (Watcher::State* s : members_) Poke(*s, now);
          continue;
        }
        auto it = users_.find(ev->wd);
        if (it != users_.end()) {
          for (Watcher::State* s : it->second) Poke(*s, now);
        }
        if (ev->mask & IN_IGNORED) Ignored(ev->wd);
      }
    }
  }

  void Run() {
    while (TakeChanges()) {
      auto now = Clock::now();
      bool waiting = false;
      Clock::time_point next = Clock::time_point::max();
      for (Watcher::State* s : members_) {
        std::string target;
        if (s->TakeRetarget(&target)) Arm(*s, target);
        if (s->pending && now >= s->deadline) {
          auto delay = Inspect(*s);
          s->pending = delay > Clock::duration::zero();
          if (s->pending) s->deadline = Clock::now() + delay;
        }
        if (s->pending) next = std::min(next, s->deadline);
        Deliver(*s);
        waiting = waiting || !s->backlog.empty();
      }
      int timeout = -1;
      if (next != Clock::time_point::max()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        timeout = static_cast<int>(std::max<int64_t>(left, 0) + 1);
      }
      if (waiting) {
        int retry = static_cast<int>(kBacklogRetry.count());
        timeout = timeout < 0 ? retry : std::min(timeout, retry);
      }
      struct pollfd pfd[2] = {{ino_, POLLIN, 0}, {wake_, POLLIN, 0}};
      int n = poll(pfd, 2, timeout);
      if (n < 0 && errno != EINTR) break;
      if (n <= 0) continue;
      if (pfd[1].revents & POLLIN) {
        uint64_t v;
        [[maybe_unused]] ssize_t r = ::read(wake_, &v, sizeof v);
      }
      if (pfd[0].revents & POLLIN) ReadKernel();
    }
    for (Watcher::State* s : members_) Disarm(*s);
    members_.clear();
  }

  const int ino_, wake_;
  std::thread thread_;

  std::mutex mu_;
  std::condition_variable done_cv_;
  std::vector<Watcher::State*> incoming_, leaving_;
  std::set<Watcher::State*> adopted_, released_;
  bool quit_ = false;

  // The loop thread's own.
  std::vector<Watcher::State*> members_;
  std::map<int, std::vector<Watcher::State*>> users_;  // watch descriptor -> its watchers
};

// The process's one loop, made for the first watcher and ended with the last.
class Hub {
 public:
  static Hub& Get() {
    static Hub* hub = new Hub;  // never destroyed: it holds no thread while no watcher lives
    return *hub;
  }

  base::Result<std::shared_ptr<Loop>> Join() {
    std::lock_guard lk(mu_);
    if (!loop_) {
      int ino = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (ino < 0) return base::FailErrno("filewatch: inotify", errno);
      int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (wake < 0) {
        int err = errno;
        ::close(ino);
        return base::FailErrno("filewatch: eventfd", err);
      }
      loop_ = std::make_shared<Loop>(ino, wake);
      loop_->Start();
    }
    members_++;
    return loop_;
  }

  // Called after a watcher left loop; the last one ends it.
  void Leave(const std::shared_ptr<Loop>& loop) {
    std::shared_ptr<Loop> ended;
    {
      std::lock_guard lk(mu_);
      if (--members_ == 0 && loop_ == loop) ended = std::move(loop_);
    }
    if (ended) ended->Join();
  }

 private:
  std::mutex mu_;
  std::shared_ptr<Loop> loop_;
  size_t members_ = 0;
};

}  // namespace

struct Watcher::Handle {
  std::unique_ptr<State> state;
  std::shared_ptr<Loop> loop;
  std::once_flag close_once;
};

Watcher::Watcher(std::unique_ptr<Handle> h) : h_(std::move(h)) {}

Watcher::~Watcher() { Close(); }

base::Result<std::unique_ptr<Watcher>> Watcher::Watch(const std::string& path_in, Timing timing) {
  auto h = std::make_unique<Handle>();
  h->state = std::make_unique<State>();
  h->state->timing = timing;
  h->state->cur_path = CanonicalWatchPath(path_in);
  h->loop = TRY(Hub::Get().Join());
  h->loop->Adopt(h->state.get());
  return std::unique_ptr<Watcher>(new Watcher(std::move(h)));
}

base::Chan<Event>& Watcher::Events() { return h_->state->events; }

std::string Watcher::Path() const {
  std::lock_guard lk(h_->state->mu);
  return h_->state->cur_path;
}

void Watcher::SetPath(const std::string& path_in) {
  std::string path = CanonicalWatchPath(path_in);
  State& s = *h_->state;
  {
    std::lock_guard lk(s.mu);
    if (s.stopped) return;
    if (path == s.cur_path && !s.has_target) return;
    s.cur_path = path;
    s.next_path = path;
    s.has_target = true;
  }
  h_->loop->Wake();
}

void Watcher::Close() {
  if (!h_) return;
  std::call_once(h_->close_once, [this] {
    {
      std::lock_guard lk(h_->state->mu);
      h_->state->stopped = true;
    }
    h_->loop->Release(h_->state.get());
    Hub::Get().Leave(h_->loop);
    h_->state->events.Close();
  });
}

}  // namespace fernwick::filewatch
