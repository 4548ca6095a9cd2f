#include "lib/http/header.h"

#include <fmt/format.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>

namespace http {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

std::string Header::Get(std::string_view name) const {
  const std::string* v = Find(name);
  return v ? *v : std::string();
}

const std::string* Header::Find(std::string_view name) const {
  for (const auto& [k, v] : fields_)
    if (EqualFold(k, name)) return &v;
  return nullptr;
}

std::vector<std::string> Header::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_)
    if (EqualFold(k, name)) out.push_back(v);
  return out;
}

bool Header::Has(std::string_view name) const {
  for (const auto& f : fields_)
    if (EqualFold(f.first, name)) return true;
  return false;
}

void Header::Set(std::string_view name, std::string_view value) {
  // As Del then Add: the field ends up last, spelt as name. Most names are
  // new, or were set last and only once: those take no move of the rest.
  size_t found = fields_.size(), count = 0;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (EqualFold(fields_[i].first, name)) {
      found = i;
      ++count;
    }
  }
  if (count == 1 && found + 1 == fields_.size()) {
    fields_[found].first.assign(name);
    fields_[found].second.assign(value);
    return;
  }
  if (count > 0) Del(name);
  Add(name, value);
}

void Header::Add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void Header::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return EqualFold(f.first, name); });
}

bool ValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  if (!ValidHeaderName(name)) return out;
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

std::string_view StatusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Entity";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

void FormatHTTPDateTo(std::chrono::system_clock::time_point t, char* out) {
  // Calendar arithmetic alone: no time zone state, no lock, no locale. Every
  // answer writes the current second (and a file's time): the last two
  // seconds written on this thread are kept.
  using namespace std::chrono;
  static constexpr char kDays[] = "SunMonTueWedThuFriSat";
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const auto secs = floor<seconds>(t);
  struct Memo {
    int64_t secs = INT64_MIN;
    char text[kHTTPDateSize];
  };
  thread_local Memo memo[2];
  thread_local int next = 0;
  const int64_t key = secs.time_since_epoch().count();
  for (const Memo& m : memo) {
    if (m.secs == key) {
      std::memcpy(out, m.text, kHTTPDateSize);
      return;
    }
  }
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss hms{secs - day};
  // system_clock's nanoseconds span the years 1677 to 2262: four digits.
  const int year = int(ymd.year());
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  char* p = out;
  auto two = [&](unsigned v) {
    *p++ = char('0' + v / 10);
    *p++ = char('0' + v % 10);
  };
  auto text = [&](const char* from) {
    *p++ = from[0];
    *p++ = from[1];
    *p++ = from[2];
  };
  text(kDays + 3 * weekday(day).c_encoding());
  *p++ = ',';
  *p++ = ' ';
  two(unsigned(ymd.day()));
  *p++ = ' ';
  text(kMonths + 3 * (unsigned(ymd.month()) - 1));
  *p++ = ' ';
  two(unsigned(year / 100));
  two(unsigned(year % 100));
  *p++ = ' ';
  two(unsigned(hms.hours().count()));
  *p++ = ':';
  two(unsigned(hms.minutes().count()));
  *p++ = ':';
  two(unsigned(hms.seconds().count()));
  std::memcpy(p, " GMT", 4);
  Memo& m = memo[next];
  m.secs = key;
  std::memcpy(m.text, out, kHTTPDateSize);
  next ^= 1;
}

std::string FormatHTTPDate(std::chrono::system_clock::time_point t) {
  std::string out(kHTTPDateSize, ' ');
  FormatHTTPDateTo(t, out.data());
  return out;
}

std::optional<std::chrono::system_clock::time_point> ParseHTTPDate(std::string_view s) {
  // IMF-fixdate, the obsolete RFC 850 form and asctime's form.
  static const char* const kForms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                       "%a %b %e %H:%M:%S %Y"};
  std::string text(s);
  for (const char* form : kForms) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), form, &tm);
    if (end == nullptr || *end != '\0') continue;
    std::time_t secs = timegm(&tm);
    if (secs == -1) continue;
    return std::chrono::system_clock::from_time_t(secs);
  }
  return std::nullopt;
}

}  // namespace http
