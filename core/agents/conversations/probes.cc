#include "core/agents/conversations/probes.h"

#include <time.h>

#include <cmath>
#include <cstdlib>

#include "lib/base/os_probes.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"

namespace fernwick::sessions {
namespace {

constexpr int64_t kEpochMillisAbove = 1'000'000'000'000;
constexpr int64_t kPlausibleAbove = 1'000'000'000;

// The classic layout read as UTC (local false) or local time.
std::optional<int64_t> ParseClassic(const std::string& s, bool local) {
  struct tm tm {};
  const char* end = ::strptime(s.c_str(), "%a %b %e %H:%M:%S %Y", &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  if (local) {
    tm.tm_isdst = -1;
    time_t t = ::mktime(&tm);
    if (t == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(t);
  }
  return static_cast<int64_t>(::timegm(&tm));
}

}  // namespace

bool PidMatches(int64_t pid, int64_t start) {
  if (pid <= 0) return false;
  if (!base::ProcessExists(static_cast<pid_t>(pid))) return false;
  if (start <= 0) return true;
  if (start > kEpochMillisAbove) {
    start /= 1000;
  } else if (start <= kPlausibleAbove) {
    return true;
  }
  std::optional<int64_t> began = base::ProcessStartSeconds(static_cast<pid_t>(pid));
  if (!began) return true;
  return std::llabs(*began - start) <= 5;
}

bool ProbeSocket(const base::Context& ctx, const std::string& path, std::chrono::milliseconds timeout) {
  if (ctx.Done()) return false;
  return base::UnixSocketAnswers(path, timeout);
}

bool IsPresenceLocked(const std::string& path) { return base::LockHeldElsewhere(path); }

int64_t ParseProcStart(const json::Value* raw, int64_t started_at) {
  if (raw == nullptr || raw->IsNull()) return 0;
  if (raw->IsString()) {
    std::string s = base::TrimSpace(raw->string());
    if (s.empty() || s == "null") return 0;
    if (auto t = base::ParseRFC3339(s)) return base::UnixSeconds(*t);
    std::optional<int64_t> utc = ParseClassic(s, false);
    if (!utc) return 0;
    if (started_at > 0) {
      int64_t ref = started_at > kEpochMillisAbove ? started_at / 1000 : started_at;
      if (std::optional<int64_t> local = ParseClassic(s, true)) {
        if (std::llabs(*local - ref) < std::llabs(*utc - ref)) return *local;
      }
    }
    return *utc;
  }
  if (raw->IsNumber()) {
    double v = raw->number().value();
    if (!(v > 0) || !std::isfinite(v)) return 0;
    return static_cast<int64_t>(v);
  }
  return 0;
}

}  // namespace fernwick::sessions
