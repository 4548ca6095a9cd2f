#include "app/hostclient/bootstrap.h"

#include "app/coding/document.h"
#include "lib/base/encoding.h"
#include "lib/base/random_bytes.h"
#include "lib/http/url.h"

namespace fernwick::app::hostclient {
namespace {

constexpr std::string_view kReady = "READY ";
constexpr std::string_view kFailed = "FAILED ";

// Digits only, 1 to 65535.
std::optional<int> PortNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 65535) return std::nullopt;
  return n;
}

}  // namespace

base::Result<std::string> RandomSecret() {
  std::string bytes = TRY(base::SecureRandomBytes(32));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string BootstrapText(std::string_view secret) {
  std::string line = R"({"v":1,"secret":")";
  line += secret;
  line += "\"}\n";
  return line;
}

std::optional<std::string> BootstrapLine(std::string_view text) {
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (piece.starts_with(kReady) || piece.starts_with(kFailed)) return std::string(piece);
    if (nl == std::string_view::npos) return std::nullopt;
    start = nl + 1;
  }
}

std::optional<int> AcceptedPort(const HostReady& ready, int64_t pid) {
  if (ready.v != 1) return std::nullopt;
  auto url = http::Parse(ready.shell);
  if (!url) return std::nullopt;
  // The parser lower-cases the scheme; the address must spell it "http".
  if (url->scheme != "http" || !ready.shell.starts_with("http:")) return std::nullopt;
  if (url->Hostname() != "127.0.0.1") return std::nullopt;
  const std::string_view host = url->host;
  const size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto port = PortNumber(host.substr(colon + 1));
  if (!port) return std::nullopt;
  if (ready.epoch.empty()) return std::nullopt;
  if (ready.pid != pid) return std::nullopt;
  return port;
}

std::variant<AcceptedReady, HostFailure> ReadBootstrapLine(std::string_view line, int64_t pid) {
  if (line.starts_with(kFailed)) {
    auto failure = coding::DecodeDocument<HostFailure>(line.substr(kFailed.size()));
    if (!failure) return HostFailure{.v = 1, .code = "fatal"};
    return *failure;
  }
  const HostFailure refused{.v = 1, .code = "bad-ready"};
  if (!line.starts_with(kReady)) return refused;
  auto ready = coding::DecodeDocument<HostReady>(line.substr(kReady.size()));
  if (!ready) return refused;
  auto port = AcceptedPort(*ready, pid);
  if (!port) return refused;
  return AcceptedReady{*std::move(ready), *port};
}

}  // namespace fernwick::app::hostclient
