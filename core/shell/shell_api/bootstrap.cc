#include "core/shell/shell_api/bootstrap.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::shellapi {
namespace {

// What every refused bootstrap line is told, a read failure with its cause.
constexpr std::string_view kBootstrapRule =
    "shellapi: the bootstrap line must be {\"v\":1,\"secret\":\"<64 lowercase hex>\"}";

std::unexpected<base::Error> ReadFailure(std::string_view cause) {
  return base::Fail(fmt::format("{}: {}", kBootstrapRule, cause));
}

}  // namespace

base::Result<Bootstrap> ParseBootstrap(std::string_view line) {
  // Only the first JSON value of the line counts.
  json::ReadInfo info;
  auto v = json::ReadPrefix(line, {}, &info);
  if (!v || !v->IsObject()) return base::Fail(std::string(kBootstrapRule));
  Bootstrap b;
  bool have_v = false, have_secret = false;
  for (const json::Member& m : v->object()) {
    if (m.key == "v" && m.value.IsNumber() && m.value.number().IsInteger()) {
      b.version = static_cast<int>(m.value.number().ToInt64().value_or(0));
      have_v = true;
    } else if (m.key == "secret" && m.value.IsString()) {
      b.secret = m.value.string();
      have_secret = true;
    } else {
      return base::Fail(std::string(kBootstrapRule));
    }
  }
  bool hex = have_v && b.version == 1 && have_secret && b.secret.size() == 64;
  for (char c : b.secret) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (!hex) return base::Fail(std::string(kBootstrapRule));
  return b;
}

base::Result<Bootstrap> ReadBootstrap(int fd) {
  std::string buf;
  buf.reserve(kBootstrapBuffer);
  char chunk[512];
  for (;;) {
    if (auto nl = buf.find('\n'); nl != std::string::npos) {
      Bootstrap b = TRY(ParseBootstrap(std::string_view(buf).substr(0, nl)));
      b.rest = buf.substr(nl + 1);
      return b;
    }
    if (buf.size() >= kBootstrapBuffer) return ReadFailure("bufio: buffer full");
    ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, kBootstrapBuffer - buf.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadFailure(std::strerror(errno));
    }
    if (n == 0) return ReadFailure("EOF");
    buf.append(chunk, static_cast<size_t>(n));
  }
}

std::string ReadyLine(const Ready& r) {
  json::Object o;
  o.Set("v", r.v);
  o.Set("shell", r.shell);
  o.Set("port", r.port);
  o.Set("epoch", r.epoch);
  o.Set("pid", r.pid);
  o.Set("version", r.version);
  return "READY " + json::Write(json::Value(std::move(o))).value_or("{}") + "\n";
}

std::string FailedLine(std::string_view code, int port, std::string_view message) {
  json::Object o;
  o.Set("v", 1);
  o.Set("code", std::string(code));
  if (port != 0) o.Set("port", port);
  if (!message.empty()) o.Set("message", std::string(message));
  return "FAILED " + json::Write(json::Value(std::move(o))).value_or("{}") + "\n";
}

base::Status WriteLine(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno("shellapi: write", errno);
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

}  // namespace fernwick::shellapi
