// Header: the fields of an HTTP request or answer.
//
// Names compare case-insensitively and keep the spelling they were first
// added with; a name may carry several values, kept in the order added.
// Also the standard status texts ("Not Found") and the HTTP date format
// ("Mon, 02 Jan 2006 15:04:05 GMT").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

class Header {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of name, or "" when absent.
  std::string Get(std::string_view name) const;
  // The first value of name, or nullptr when absent (valid until the next
  // change of the header).
  const std::string* Find(std::string_view name) const;
  // Every value of name, in order.
  std::vector<std::string> Values(std::string_view name) const;
  // True when name has at least one value.
  bool Has(std::string_view name) const;
  // Replaces every value of name with value.
  void Set(std::string_view name, std::string_view value);
  // Adds one more value to name.
  void Add(std::string_view name, std::string_view value);
  // Removes every value of name.
  void Del(std::string_view name);
  // Every field in the order added.
  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  // Makes room for n fields without a further allocation.
  void Reserve(size_t n) { fields_.reserve(n); }

 private:
  std::vector<Field> fields_;
};

// True when a and b are equal ignoring ASCII case.
bool EqualFold(std::string_view a, std::string_view b);
// Whether name is a valid field name (an HTTP token: letters, digits and
// !#$%&'*+-.^_`|~, at least one).
bool ValidHeaderName(std::string_view name);
// The canonical spelling of a field name: the first letter and each letter
// after a hyphen upper case, the others lower case ("content-type" ->
// "Content-Type"); a name that is no valid token comes back unchanged.
std::string CanonicalHeaderKey(std::string_view name);
// The standard reason phrase of a status code ("Not Found"), "" when unknown.
std::string_view StatusText(int code);
// t written as an HTTP date (IMF-fixdate, always GMT).
std::string FormatHTTPDate(std::chrono::system_clock::time_point t);
// The length of every HTTP date FormatHTTPDate writes.
inline constexpr size_t kHTTPDateSize = 29;
// Writes t as FormatHTTPDate does into out, which holds kHTTPDateSize bytes.
void FormatHTTPDateTo(std::chrono::system_clock::time_point t, char* out);
// Parses an HTTP date in any of the three forms HTTP allows.
std::optional<std::chrono::system_clock::time_point> ParseHTTPDate(std::string_view s);

}  // namespace http
