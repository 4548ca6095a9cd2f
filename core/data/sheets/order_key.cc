#include "core/data/sheets/order_key.h"

namespace fernwick::gridcodec {
namespace {

constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kBase = 62;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  return -1;
}

// The recursive core: a key between a (possibly empty) and b (none = no
// upper bound). Iterative in shape, so long keys cannot deepen the stack.
std::string Midpoint(std::string_view a, std::optional<std::string_view> upper) {
  std::string out;
  bool has_b = upper.has_value();
  std::string_view b = upper.value_or(std::string_view());
  for (;;) {
    if (has_b) {
      size_t n = 0;
      while (n < b.size() && (n < a.size() ? a[n] : '0') == b[n]) n++;
      if (n > 0) {
        out.append(b.substr(0, n));
        a = n < a.size() ? a.substr(n) : std::string_view();
        b = b.substr(n);
        continue;
      }
    }
    int da = a.empty() ? 0 : DigitValue(a[0]);
    int db = has_b ? DigitValue(b[0]) : kBase;
    if (db - da > 1) {
      out.push_back(kDigits[size_t((da + db + 1) / 2)]);
      return out;
    }
    if (has_b && b.size() > 1) {
      out.push_back(b[0]);
      return out;
    }
    out.push_back(kDigits[size_t(da)]);
    a = a.empty() ? std::string_view() : a.substr(1);
    has_b = false;
  }
}

}  // namespace

bool IsOrderKey(std::string_view text) {
  if (text.empty() || text.back() == '0') return false;
  for (char c : text) {
    if (DigitValue(c) < 0) return false;
  }
  return true;
}

base::Result<std::string> KeyBetween(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  if (a && !IsOrderKey(*a)) return base::Failf("grid codec: invalid order key {}", *a);
  if (b && !IsOrderKey(*b)) return base::Failf("grid codec: invalid order key {}", *b);
  if (a && b && !(*a < *b)) return base::Failf("grid codec: order key {} is not before {}", *a, *b);
  return Midpoint(a.value_or(std::string_view()), b);
}

}  // namespace fernwick::gridcodec
