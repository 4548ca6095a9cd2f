#include "core/system/sandbox/bwrap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace fernwick::sandbox {

namespace {

constexpr int kMaxLinks = 40;

// Appends the links met on the way to path and the bind of the file it
// reaches; seen keeps each destination once.
base::Status AddFile(const std::string& path, std::vector<std::string>* args, std::set<std::string>* seen) {
  if (path.empty() || path[0] != '/') return base::Fail("sandbox: " + path + " is not an absolute path");
  std::vector<std::string> rest = base::Split(path.substr(1), "/");
  std::string cur;  // the part resolved so far, "" for the root
  int links = 0;
  size_t i = 0;
  while (i < rest.size()) {
    const std::string part = rest[i++];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      cur = cur.substr(0, cur.rfind('/'));
      continue;
    }
    const std::string next = cur + "/" + part;
    struct stat st;
    if (lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return base::Fail("sandbox: too many links on the way to " + path);
      char buf[4096];
      ssize_t n = readlink(next.c_str(), buf, sizeof buf - 1);
      if (n < 0) return base::FailErrno("sandbox: readlink " + next, errno);
      const std::string target(buf, static_cast<size_t>(n));
      if (seen->insert(next).second) {
        args->insert(args->end(), {"--symlink", target, next});
      }
      std::vector<std::string> more = base::Split(target, "/");
      if (target[0] == '/') cur.clear();
      more.insert(more.end(), rest.begin() + static_cast<ptrdiff_t>(i), rest.end());
      rest = std::move(more);
      i = 0;
      continue;
    }
    cur = next;
  }
  if (cur.empty()) return base::Fail("sandbox: " + path + " names the root");
  if (seen->insert(cur).second) args->insert(args->end(), {"--ro-bind", cur, cur});
  return base::Ok();
}

}  // namespace

base::Result<std::vector<std::string>> BwrapArgv(const Confinement& c) {
  std::vector<std::string> args{c.bwrap,        "--unshare-all", "--unshare-user", "--die-with-parent",
                                "--disable-userns", "--cap-drop",   "ALL",            "--clearenv"};
  for (const auto& [name, value] : c.env) args.insert(args.end(), {"--setenv", name, value});
  // The empty /tmp first, so that a file shown below it stays visible; it
  // is a folder of the root, read-only with it.
  args.insert(args.end(), {"--dir", "/tmp"});
  std::set<std::string> seen;
  for (const std::string& f : c.read_only) TRY(AddFile(f, &args, &seen));
  // Nothing takes writes: the root and /dev (whose devices still work) are
  // made read-only once everything is in place.
  // /dev/tty would open the terminal of the session the program shares with
  // the caller: /dev/null is bound over it, and since bubblewrap's binds
  // carry nodev, it opens nothing at all (EACCES).
  args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev", "--ro-bind", "/dev/null", "/dev/tty", "--remount-ro", "/",
                           "--remount-ro", "/dev"});
  if (c.seccomp_fd >= 0) args.insert(args.end(), {"--seccomp", std::to_string(c.seccomp_fd)});
  if (c.info_fd >= 0) args.insert(args.end(), {"--info-fd", std::to_string(c.info_fd)});
  if (c.block_fd >= 0) args.insert(args.end(), {"--block-fd", std::to_string(c.block_fd)});
  args.insert(args.end(), {"--chdir", c.dir.empty() ? std::string("/") : c.dir, "--"});
  args.insert(args.end(), c.argv.begin(), c.argv.end());
  return args;
}

base::Result<std::string> FindBwrap() {
  auto path = base::LookPath("bwrap");
  if (!path) return base::Fail("sandbox: bubblewrap (bwrap) is not installed");
  return *path;
}

}  // namespace fernwick::sandbox
