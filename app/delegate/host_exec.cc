#include "app/delegate/host_exec.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/hostclient/core_path.h"

namespace fernwick::app::delegate {

void BecomeCore(const std::vector<std::string>& arguments) {
  auto path = hostclient::CorePathBesideApp();
  if (!path) {
    std::fprintf(stderr, "fernwick: cannot run fernwick: %s\n", path.error().message().c_str());
    std::_Exit(127);
  }
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(path->c_str(), argv.data());
  const int e = errno;
  std::fprintf(stderr, "fernwick: cannot run %s: %s\n", path->c_str(), std::strerror(e));
  std::_Exit(127);
}

}  // namespace fernwick::app::delegate
