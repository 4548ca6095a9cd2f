#include "core/system/detached/detached.h"

#include <unistd.h>

#include "lib/base/filepath.h"
#include "lib/base/process.h"

namespace fernwick::update {

base::Result<std::string> InstallPath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return base::Fail("cannot find executable path");
  std::string path(buf, static_cast<size_t>(n));
  auto real = base::filepath::EvalSymlinks(path);
  return real ? base::filepath::Clean(*real) : path;
}

std::string LauncherPath(const std::string& install_path, const std::string& home) {
  namespace fp = base::filepath;
  if (home.empty()) return install_path;
  std::string link = fp::Join(home, ".local", "bin", fp::Base(install_path));
  auto target = fp::EvalSymlinks(link);
  if (link != install_path && target && fp::Clean(*target) == install_path) return link;
  return install_path;
}

base::Status StartDetached(const std::string& program, const std::vector<std::string>& args) {
  base::ProcessOptions opts;
  opts.argv.push_back(program);
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.in = base::Stdio::kNull;
  opts.out = base::Stdio::kNull;
  opts.err = base::Stdio::kNull;
  opts.new_session = true;
  auto pid = base::StartDetached(std::move(opts));
  if (!pid) return base::Fail("update: could not start " + program + ": " + pid.error().message());
  return base::Ok();
}

}  // namespace fernwick::update
