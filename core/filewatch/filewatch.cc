#include "core/filewatch/filewatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::filewatch {
namespace fp = base::filepath;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kDebounce = std::chrono::milliseconds(25);
constexpr auto kBurstLimit = std::chrono::milliseconds(150);
constexpr size_t kEventCapacity = 16;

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

struct Watcher::State {
  base::Chan<Event> events{kEventCapacity};
  base::Context stop = base::WithCancel(base::Background());

  // Guarded by mu.
  mutable std::mutex mu;
  std::string cur_path;
  std::string next_path;
  bool has_target = false;
  std::deque<Event> queue;
  bool stopped = false;
  std::condition_variable queue_cv;

  std::once_flag close_once;
  std::thread watch_thread;
  std::thread deliver_thread;

  // Owned by the watching task once it runs.
  int ino = -1;   // inotify descriptor
  int wake = -1;  // eventfd that wakes the watching task
  int dir_wd = -1, file_wd = -1;
  int file_fd = -1;  // O_PATH descriptor of the watched file: follows it across renames
  std::string path, dir;
  Stamp stamp;
  bool have_stamp = false;
  bool absent = false;

  ~State() {
    if (file_fd >= 0) ::close(file_fd);
    if (ino >= 0) ::close(ino);
    if (wake >= 0) ::close(wake);
  }

  void Enqueue(Event e) {
    {
      std::lock_guard lk(mu);
      if (stopped) return;
      queue.push_back(std::move(e));
    }
    queue_cv.notify_all();
  }

  void Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
  }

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

  void CloseDirWatch() {
    if (dir_wd >= 0) inotify_rm_watch(ino, dir_wd);
    dir_wd = -1;
  }
  void CloseFileWatch() {
    if (file_wd >= 0 && file_wd != dir_wd) inotify_rm_watch(ino, file_wd);
    file_wd = -1;
    if (file_fd >= 0) ::close(file_fd);
    file_fd = -1;
  }
  void ReopenDirWatch(const std::string& d) {
    int wd = inotify_add_watch(ino, d.c_str(), kDirMask | IN_ONLYDIR);
    if (dir_wd >= 0 && dir_wd != wd && dir_wd != file_wd) inotify_rm_watch(ino, dir_wd);
    dir_wd = wd;
  }
  // Opens the file watch; true when the file descriptor is open.
  bool ReopenFileWatch(const std::string& p) {
    CloseFileWatch();
    int fd = ::open(p.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    int wd = inotify_add_watch(ino, p.c_str(), kFileMask);
    if (wd < 0) {
      ::close(fd);
      return false;
    }
    file_fd = fd;
    file_wd = wd;
    return true;
  }

  void Arm(const std::string& p) {
    CloseFileWatch();
    path = p;
    dir = fp::Dir(p);
    ReopenDirWatch(dir);
    struct stat st;
    if (!Present(path, &st)) {
      have_stamp = false;
      absent = true;
      return;
    }
    struct stat fst;
    if (ReopenFileWatch(path) && fstat(file_fd, &fst) == 0) st = fst;
    stamp = FromStat(st);
    have_stamp = true;
    absent = false;
  }

  // The current path of the watched file through its descriptor, or empty
  // when it is gone.
  std::string FdPath() {
    char buf[4096];
    std::string link = fmt::format("/proc/self/fd/{}", file_fd);
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string p(buf, static_cast<size_t>(n));
    if (base::HasSuffix(p, " (deleted)")) return {};
    return p;
  }

  // Looks at the file once; returns a delay after which to look again, or 0.
  Clock::duration Inspect(Clock::time_point first) {
    struct stat st;
    if (Present(path, &st)) {
      auto since = Clock::now() - first;
      if (st.st_size == 0 && have_stamp && stamp.size > 0 && since < kBurstLimit) return kBurstLimit - since;
      if (dir_wd < 0) ReopenDirWatch(dir);
      Stamp now = FromStat(st);
      if (file_fd < 0 || !have_stamp || now.dev != stamp.dev || now.ino != stamp.ino) {
        struct stat fst;
        if (ReopenFileWatch(path) && fstat(file_fd, &fst) == 0) now = FromStat(fst);
      }
      if (!have_stamp || absent || !(now == stamp)) {
        stamp = now;
        have_stamp = true;
        absent = false;
        Enqueue({std::string(kChanged), path, ""});
      }
      return Clock::duration::zero();
    }
    if (file_fd >= 0) {
      std::string moved = FdPath();
      if (!moved.empty()) {
        moved = CanonicalWatchPath(moved);
        struct stat fst, nst;
        if (!InTrashPath(moved) && fstat(file_fd, &fst) == 0 && fst.st_nlink > 0 && stat(moved.c_str(), &nst) == 0 &&
            fst.st_dev == nst.st_dev && fst.st_ino == nst.st_ino) {
          if (moved == path) return Clock::duration::zero();
          std::string old = path;
          path = moved;
          SetCurrentPath(moved);
          stamp = FromStat(nst);
          have_stamp = true;
          absent = false;
          std::string new_dir = fp::Dir(moved);
          if (new_dir != dir) {
            dir = new_dir;
            ReopenDirWatch(dir);
          }
          Enqueue({std::string(kMoved), moved, old});
          return Clock::duration::zero();
        }
      }
    }
    CloseFileWatch();
    struct stat dst;
    if (stat(dir.c_str(), &dst) != 0) CloseDirWatch();
    have_stamp = false;
    if (!absent) {
      absent = true;
      Enqueue({std::string(kMissing), path, ""});
    }
    return Clock::duration::zero();
  }

  void RunWatch() {
    // A pending look: due at deadline; first is the first event of its burst.
    bool pending = false;
    Clock::time_point deadline{}, first{};
    alignas(struct inotify_event) char buf[8 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
    while (true) {
      std::string target;
      if (TakeRetarget(&target)) {
        Arm(target);
        pending = false;
      }
      if (pending && Clock::now() >= deadline) {
        auto delay = Inspect(first);
        pending = delay > Clock::duration::zero();
        if (pending) deadline = Clock::now() + delay;
        continue;
      }
      struct pollfd pfd[2] = {{ino, POLLIN, 0}, {wake, POLLIN, 0}};
      int timeout = -1;
      if (pending) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        timeout = static_cast<int>(std::max<int64_t>(left, 0) + 1);
      }
      int n = poll(pfd, 2, timeout);
      if (stop.Done()) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      bool kernel = false;
      if (pfd[1].revents & POLLIN) {
        uint64_t v;
        [[maybe_unused]] ssize_t r = ::read(wake, &v, sizeof v);
      }
      if (pfd[0].revents & POLLIN) {
        while (::read(ino, buf, sizeof buf) > 0) kernel = true;
      }
      if (TakeRetarget(&target)) {
        Arm(target);
        pending = false;
      } else if (kernel) {
        auto now = Clock::now();
        if (!pending) {
          pending = true;
          first = now;
          deadline = now + kDebounce;
        } else {
          deadline = std::min(now + kDebounce, first + kBurstLimit);
        }
      }
    }
    CloseFileWatch();
    CloseDirWatch();
  }

  void RunDeliver() {
    while (true) {
      Event e;
      {
        std::unique_lock lk(mu);
        queue_cv.wait(lk, [&] { return stopped || !queue.empty(); });
        if (stopped) return;
        e = std::move(queue.front());
        queue.pop_front();
      }
      if (!events.Send(std::move(e), stop)) return;
    }
  }
};

Watcher::Watcher(std::unique_ptr<State> s) : s_(std::move(s)) {}

Watcher::~Watcher() { Close(); }

base::Result<std::unique_ptr<Watcher>> Watcher::Watch(const std::string& path_in) {
  auto s = std::make_unique<State>();
  s->ino = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (s->ino < 0) return base::FailErrno("filewatch: inotify", errno);
  s->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (s->wake < 0) return base::FailErrno("filewatch: eventfd", errno);
  std::string path = CanonicalWatchPath(path_in);
  s->cur_path = path;
  s->Arm(path);
  State* st = s.get();
  st->watch_thread = std::thread([st] { st->RunWatch(); });
  st->deliver_thread = std::thread([st] { st->RunDeliver(); });
  return std::unique_ptr<Watcher>(new Watcher(std::move(s)));
}

base::Chan<Event>& Watcher::Events() { return s_->events; }

std::string Watcher::Path() const {
  std::lock_guard lk(s_->mu);
  return s_->cur_path;
}

void Watcher::SetPath(const std::string& path_in) {
  std::string path = CanonicalWatchPath(path_in);
  {
    std::lock_guard lk(s_->mu);
    if (s_->stopped) return;
    if (path == s_->cur_path && !s_->has_target) return;
    s_->cur_path = path;
    s_->next_path = path;
    s_->has_target = true;
  }
  s_->Wake();
}

void Watcher::Close() {
  if (!s_) return;
  std::call_once(s_->close_once, [this] {
    {
      std::lock_guard lk(s_->mu);
      s_->stopped = true;
    }
    s_->stop.Cancel();
    s_->queue_cv.notify_all();
    s_->Wake();
    if (s_->watch_thread.joinable()) s_->watch_thread.join();
    if (s_->deliver_thread.joinable()) s_->deliver_thread.join();
    s_->events.Close();
  });
}

}  // namespace fernwick::filewatch
