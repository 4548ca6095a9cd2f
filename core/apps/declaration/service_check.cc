#include "core/apps/declaration/service_check.h"

#include <re2/re2.h>

#include <algorithm>
#include <vector>

#include "core/apps/store/names.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"

namespace fernwick::pageapps {

namespace {

constexpr int64_t kDefaultTimeoutMs = 60'000;
constexpr int64_t kMaxTimeoutMs = 900'000;
constexpr int64_t kMinIdleMs = 5'000;
constexpr int64_t kMaxIdleMs = 3'600'000;
constexpr size_t kMaxArgNameBytes = 64;

}  // namespace

bool ServiceNameForm(std::string_view name) {
  static const RE2 form("[a-z][a-z0-9-]{1,30}[a-z0-9]");
  return RE2::FullMatch(name, form);
}

bool ReservedServiceName(std::string_view name) { return InTable(kReservedServiceNames, name); }

bool OpNameForm(std::string_view name) {
  static const RE2 form("[a-zA-Z][a-zA-Z0-9_.-]{0,63}");
  return RE2::FullMatch(name, form);
}

bool ValidServicePower(std::string_view power) {
  if (!power.starts_with(kServicePowerPrefix)) return false;
  const std::string_view name = power.substr(kServicePowerPrefix.size());
  return ServiceNameForm(name) && !ReservedServiceName(name);
}

std::string CleanText(std::string_view text, size_t most) {
  std::vector<char32_t> kept;
  kept.reserve(text.size());
  bool gap = false;
  while (!text.empty()) {
    const base::DecodedRune d = base::DecodeRune(text);
    text.remove_prefix(d.size);
    char32_t r = d.rune;
    if (r == '\t' || r == '\n' || r == '\r') r = ' ';
    if (HiddenRune(r)) continue;
    if (base::IsSpaceRune(r)) {
      gap = !kept.empty();
      continue;
    }
    if (gap) kept.push_back(' ');
    gap = false;
    kept.push_back(r);
  }
  if (kept.size() > most) {
    kept.resize(most);
    while (!kept.empty() && base::IsSpaceRune(kept.back())) kept.pop_back();
  }
  std::string out;
  for (char32_t r : kept) base::AppendRune(out, r);
  return out;
}

bool CheckService(ServiceSpec& s) {
  if (!ServiceNameForm(s.name) || ReservedServiceName(s.name)) return false;
  s.summary = CleanText(s.summary, kMaxSummaryRunes);
  if (s.ops.empty() || s.ops.size() > kMaxOps) return false;
  for (auto& [name, op] : s.ops) {
    if (!OpNameForm(name)) return false;
    op.label = CleanText(op.label, kMaxLabelRunes);
    if (op.label.empty()) op.label = name;
    if (op.timeout_ms <= 0) op.timeout_ms = kDefaultTimeoutMs;
    if (op.timeout_ms > kMaxTimeoutMs) op.timeout_ms = kMaxTimeoutMs;
    for (const auto& [arg, schema] : op.args) {
      if (arg.empty() || arg.size() > kMaxArgNameBytes || !InTable(kArgTypes, schema.type)) return false;
      if (schema.max_length < 0 || schema.max_items < 0) return false;
    }
  }
  if (s.idle_ms < 0) s.idle_ms = 0;
  if (s.idle_ms > 0 && s.idle_ms < kMinIdleMs) s.idle_ms = kMinIdleMs;
  if (s.idle_ms > kMaxIdleMs) s.idle_ms = kMaxIdleMs;
  return true;
}

}  // namespace fernwick::pageapps
