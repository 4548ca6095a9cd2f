#include "core/pages/server/request_log.h"

#include <array>
#include <cstdint>

namespace fernwick::server {
namespace {

constexpr std::array<std::string_view, 26> kRedactedPrefixes = {
    "/_/save/",          "/_/unsaved/",      "/_/recalc/",        "/_/read/",
    "/_/meta/",          "/_/upload/",       "/_/blockeditor-state/", "/_/data-loss/",
    "/_/versions/",      "/_/version/",      "/_/restore/",       "/_/reveal/",
    "/_/open/",          "/_/versions-folder/", "/_/export/",     "/_/new-document/",
    "/_/page-call/",     "/_/page-events/",  "/_/agent-send/",    "/_/service-call/",
    "/_/service-events/", "/_/install-app/", "/_/open-app/",      "/_/workspace-request/",
    "/_/helper-setup/",  "/_/copies/",
};

constexpr std::string_view kRedacted = "<redacted>";

// Every redacted prefix lies under "/_/": other paths skip the list.
constexpr bool AllUnderTheSiteRoutes() {
  for (std::string_view prefix : kRedactedPrefixes)
    if (!prefix.starts_with("/_/")) return false;
  return true;
}
static_assert(AllUnderTheSiteRoutes());

// The digits of frac (width digits, leading zeros kept) without trailing zeros,
// after a ".", or "" when frac is 0.
std::string Fraction(uint64_t frac, int width) {
  if (frac == 0) return "";
  std::string digits(static_cast<size_t>(width) + 1, '0');
  digits[0] = '.';
  for (int i = width; i > 0 && frac > 0; --i, frac /= 10) digits[static_cast<size_t>(i)] = static_cast<char>('0' + frac % 10);
  while (digits.back() == '0') digits.pop_back();
  return digits;
}

// sign, the whole units, their fraction and the unit's name.
std::string Amount(std::string_view sign, uint64_t whole, std::string_view fraction, std::string_view unit) {
  std::string out(sign);
  out += std::to_string(whole);
  out += fraction;
  out += unit;
  return out;
}

}  // namespace

std::string RedactPath(std::string_view path) {
  if (path.starts_with("/_/")) {
    for (std::string_view prefix : kRedactedPrefixes)
      if (path.starts_with(prefix)) return std::string(prefix) + std::string(kRedacted);
  }
  // The path is decoded: an encoded line feed or escape sequence must not
  // start a line of its own or reach a terminal as a control.
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += fmt::format("\\x{:02x}", u);
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormatElapsed(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  uint64_t u = ns < 0 ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  if (u < 1'000) return Amount(sign, u, "", "ns");
  if (u < 1'000'000) return Amount(sign, u / 1'000, Fraction(u % 1'000, 3), "µs");
  if (u < 1'000'000'000) return Amount(sign, u / 1'000'000, Fraction(u % 1'000'000, 6), "ms");
  uint64_t secs = u / 1'000'000'000;
  std::string out = sign;
  uint64_t h = secs / 3600, m = (secs / 60) % 60, s = secs % 60;
  if (h > 0) out += fmt::format("{}h", h);
  if (h > 0 || m > 0) out += fmt::format("{}m", m);
  out += fmt::format("{}{}s", s, Fraction(u % 1'000'000'000, 9));
  return out;
}

void LoggedResponse::WriteHeader(int status) {
  if (!wrote_header_) {
    wrote_header_ = true;
    status_ = status;
  }
  inner_.WriteHeader(status);
}

http::Handler LoggingMiddleware(logging::Logger* log, http::Handler next) {
  return [log, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    auto start = std::chrono::steady_clock::now();
    LoggedResponse lw(w);
    next(lw, r);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!log) return;
    // "METHOD PATH STATUS ELAPSED", put together without a format string
    // (one line for every request).
    std::string line = r.method;
    line += ' ';
    line += RedactPath(r.path());
    line += ' ';
    line += std::to_string(lw.status());
    line += ' ';
    line += FormatElapsed(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
    // Handed to the log's writer: the next request on this worker does not
    // wait for the file.
    log->PrintSoon(line);
  };
}

}  // namespace fernwick::server
