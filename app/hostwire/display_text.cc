#include "app/hostwire/display_text.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string_view>

namespace fernwick::app::hostwire {
namespace {

constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// n / 10^k rounded to `decimals` places, trailing zeros dropped.
std::string Scaled(int64_t bytes, int power, int decimals, std::string_view unit) {
  long double value = static_cast<long double>(bytes) / std::pow(10.0L, power);
  std::string text = fmt::format("{:.{}f}", static_cast<double>(value), decimals);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text + " " + std::string(unit);
}

}  // namespace

std::string TimeOfDayText(base::SysTime t, const TimeZone& zone) {
  int64_t s = zone.SecondOfDay(t);
  int64_t hour = s / 3600, minute = s / 60 % 60;
  int64_t h12 = hour % 12 == 0 ? 12 : hour % 12;
  return fmt::format("{}:{:02} {}", h12, minute, hour < 12 ? "AM" : "PM");
}

std::string DateText(base::SysTime t, const TimeZone& zone) {
  using namespace std::chrono;
  year_month_day ymd{sys_days(days(zone.DayOf(t)))};
  return fmt::format("{} {}, {:04}", kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<unsigned>(ymd.day()),
                     static_cast<int>(ymd.year()));
}

std::string FormatTime(const std::optional<base::SysTime>& when, base::SysTime now, const TimeZone& zone) {
  if (!when) return "";
  int64_t day = zone.DayOf(*when), today = zone.DayOf(now);
  if (day == today) return "Today at " + TimeOfDayText(*when, zone);
  if (day == today - 1) return "Yesterday at " + TimeOfDayText(*when, zone);
  return DateText(*when, zone);
}

std::string ByteCountText(int64_t bytes) {
  if (bytes <= 0) return "Zero KB";
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  // The unit is picked after rounding, so 999,999 bytes reads "1 MB", not "1000 KB".
  if (std::llround(static_cast<double>(bytes) / 1e3) < 1000) return Scaled(bytes, 3, 0, "KB");
  if (std::llround(static_cast<double>(bytes) / 1e5) < 10000) return Scaled(bytes, 6, 1, "MB");
  if (std::llround(static_cast<double>(bytes) / 1e7) < 100000) return Scaled(bytes, 9, 2, "GB");
  if (std::llround(static_cast<double>(bytes) / 1e10) < 100000) return Scaled(bytes, 12, 2, "TB");
  if (std::llround(static_cast<double>(bytes) / 1e13) < 100000) return Scaled(bytes, 15, 2, "PB");
  return Scaled(bytes, 18, 2, "EB");
}

}  // namespace fernwick::app::hostwire
