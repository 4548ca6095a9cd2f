#include "core/data/sheets/cell_value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "lib/json/number_text.h"
#include "lib/json/writer.h"

namespace fernwick::gridcodec {
namespace {

constexpr size_t kMaxSignificant = 15;
// Digits after the first in the exact expansion; enough for every double.
constexpr int kExactPrecision = 1100;

base::Error NotShowable(std::string_view plain) {
  return base::Error(fmt::format("grid codec: {} is not a finite number, a boolean or text", plain));
}

// The plain form of a double that cannot be shown.
std::string PlainNonFinite(double d) {
  if (std::isnan(d)) return "NaN";
  return d > 0 ? "+Inf" : "-Inf";
}

}  // namespace

bool IsPlainDecimal(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && t[i] == '-') i++;
  if (i == t.size() || t[i] < '0' || t[i] > '9') return false;
  if (t[i] == '0') {
    i++;
  } else {
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++;
  }
  if (i == t.size()) return true;
  if (t[i] != '.') return false;
  i++;
  size_t frac = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++;
  return i > frac && i == t.size();
}

size_t SignificantDigits(std::string_view plain) {
  size_t first = std::string_view::npos, last = 0, n = 0;
  // Count digits between the first and the last nonzero digit, skipping "." and "-".
  for (size_t i = 0; i < plain.size(); i++) {
    char c = plain[i];
    if (c < '0' || c > '9') continue;
    if (c != '0') {
      if (first == std::string_view::npos) first = n;
      last = n;
    }
    n++;
  }
  return first == std::string_view::npos ? 0 : last - first + 1;
}

TypedValue Typed(std::string_view text, bool text_flag) {
  if (text.empty()) return std::monostate{};
  if (text_flag) return std::string(text);
  if (text == "TRUE") return true;
  if (text == "FALSE") return false;
  if (IsPlainDecimal(text)) {
    size_t sig = SignificantDigits(text);
    if (sig <= kMaxSignificant) {
      double d = json::NumberTextToDouble(text);
      if (!std::isfinite(d)) return std::string(text);
      if (d == 0) {
        if (sig == 0) return 0.0;
        return std::string(text);
      }
      return d;
    }
  }
  return std::string(text);
}

TypedValue CellValue(const Cell* cell) {
  if (cell == nullptr || cell->Hidden) return std::monostate{};
  if (cell->V) return Typed(*cell->V, cell->T);
  return Typed(cell->Text, cell->T);
}

std::string ShownNumber(double d) {
  // The shortest round-trip digits, when they are 15 or fewer, are already
  // the half-up rounding of the exact value: the exact value lies within half
  // a unit in the last place of them, well inside half a step of the 15-digit
  // grid. Longer ones, and subnormal numbers (whose last place is coarse),
  // are rounded from the exact expansion.
  char buf[kExactPrecision + 32];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  if (sci.find('e') > kMaxSignificant + 1 || std::fabs(d) < std::numeric_limits<double>::min()) {  // more than 15 digits (plus the point)
    res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific, kExactPrecision);
    sci = std::string_view(buf, res.ptr - buf);
  }
  size_t e_at = sci.find('e');
  std::string digits;
  digits.reserve(kMaxSignificant + 1);
  for (char c : sci.substr(0, e_at))
    if (c != '.') {
      digits.push_back(c);
      if (digits.size() > kMaxSignificant) break;  // the 16th digit alone decides the rounding
    }
  int exp = 0;
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), exp);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.size() > kMaxSignificant) {
    bool up = digits[kMaxSignificant] >= '5';
    digits.resize(kMaxSignificant);
    if (up) {
      size_t i = kMaxSignificant;
      while (i > 0) {
        i--;
        if (digits[i] == '9') {
          digits[i] = '0';
          if (i == 0) {
            digits.assign(1, '1');
            digits.append(kMaxSignificant - 1, '0');
            exp++;
          }
        } else {
          digits[i]++;
          break;
        }
      }
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
  }
  std::string out;
  if (d < 0) out.push_back('-');
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  } else {
    size_t int_len = static_cast<size_t>(exp) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
    } else {
      out.append(digits, 0, int_len);
      out.push_back('.');
      out.append(digits, int_len);
    }
  }
  return out;
}

base::Result<std::string> Shown(const TypedValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return std::string();
  if (const bool* b = std::get_if<bool>(&value)) return std::string(*b ? "TRUE" : "FALSE");
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  double d = std::get<double>(value);
  if (!std::isfinite(d)) return std::unexpected(NotShowable(PlainNonFinite(d)));
  if (d == 0) return std::string("0");
  return ShownNumber(d);
}

base::Result<std::string> Shown(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::kNull: return Shown(TypedValue{});
    case json::Kind::kBool: return Shown(TypedValue{value.bool_value()});
    case json::Kind::kString: return Shown(TypedValue{value.string()});
    case json::Kind::kNumber: return Shown(TypedValue{value.number().value()});
    default: break;
  }
  return std::unexpected(NotShowable(json::WriteScript(value)));
}

json::Value ToJson(const TypedValue& v) {
  if (const bool* b = std::get_if<bool>(&v)) return json::Value(*b);
  if (const double* d = std::get_if<double>(&v)) return json::Value(*d);
  if (const std::string* s = std::get_if<std::string>(&v)) return json::Value(*s);
  return json::Value();
}

}  // namespace fernwick::gridcodec
