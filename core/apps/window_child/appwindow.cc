#include "core/apps/window_child/appwindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "lib/base/encoding.h"
#include "lib/base/strings.h"

namespace fernwick::appwindow {
namespace {

constexpr size_t kSecretBuffer = 64 * 1024;

// The protocol output is the standard output the child was started with;
// the process's own standard output then goes to /dev/null (left as it is
// when that cannot be opened). Gives the protocol output's descriptor.
int ProtocolOutput() {
  int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 1);
    ::close(null);
  }
  return out;
}

}  // namespace

base::Result<std::string> ReadSecret(int fd) {
  std::string line;
  char buf[4096];
  for (;;) {
    size_t nl = line.find('\n');
    if (nl != std::string::npos) {
      line.resize(nl);
      break;
    }
    if (line.size() >= kSecretBuffer) return base::Fail("no secret from Fernwick");
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, kSecretBuffer - line.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return base::Fail("no secret from Fernwick");
    line.append(buf, static_cast<size_t>(n));
  }
  std::string secret(base::TrimSpace(line));
  if (!base::IsLowerHex(secret, 64)) return base::Fail("no secret from Fernwick");
  return secret;
}

std::string TakeActivationToken() {
  std::string token;
  if (const char* v = std::getenv("XDG_ACTIVATION_TOKEN")) token = v;
  if (token.empty())
    if (const char* v = std::getenv("DESKTOP_STARTUP_ID")) token = v;
  ::unsetenv("XDG_ACTIVATION_TOKEN");
  ::unsetenv("DESKTOP_STARTUP_ID");
  return token;
}

int Main(std::string_view install_id) {
  (void)TakeActivationToken();
  int protocol_out = ProtocolOutput();
  auto secret = ReadSecret(0);
  if (protocol_out >= 0) ::close(protocol_out);
  bool ok = secret.has_value() && base::IsLowerHex(install_id, 16);
  fmt::print(stderr, "{}\n", ok ? kNoWebView : kNotStarted);
  return ok ? 3 : 1;
}

}  // namespace fernwick::appwindow
