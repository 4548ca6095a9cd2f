// An app's declaration: the JSON object in a page's one
// `<script type="text/x-wisp-app">` block. It says whether the app has a
// window and what size it wishes, which powers it asks for, and, for an app
// without a window, the background service it offers.
//
//   {"window": {"width": 800, "height": 600, "resizable": true},
//    "can": ["files", "clipboard", "service:notes-sync"]}
//   {"window": "none", "can": ["notifications"],
//    "provides": {"name": "notes-sync", "ops": {"push": {"args": {"q": {"type": "string"}}}}}}
//
// After reading, `can` holds only the kept powers and `ignored` the entries
// that were not kept, in the order met (parse.h tells which).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::pageapps {

// The declared powers an app may keep, in the order Powers() gives them.
inline constexpr std::string_view kKnownPowers[] = {"full-access",   "files",         "menu-bar", "shortcuts",
                                                     "clipboard",     "notifications", "always-on-top"};
// The powers an app without a window cannot use.
inline constexpr std::string_view kWindowPowers[] = {"menu-bar", "shortcuts", "always-on-top"};
// Names no service may take.
inline constexpr std::string_view kReservedServiceNames[] = {
    "open",      "wire",      "data",          "ai-edit",   "live-room",     "agent",
    "app",       "ai",        "files",         "full-access", "clipboard", "notifications",
    "shortcuts", "menu-bar",  "always-on-top", "services",  "service"};
// The types an argument schema may name.
inline constexpr std::string_view kArgTypes[] = {"string", "number", "integer", "boolean", "array", "object"};
inline constexpr std::string_view kServicePowerPrefix = "service:";

// Whether one of the tables above holds s.
template <size_t N>
bool InTable(const std::string_view (&table)[N], std::string_view s) {
  for (std::string_view t : table) {
    if (t == s) return true;
  }
  return false;
}

// The window wish; JSON "none" or an object of the sizes and "resizable".
struct WindowSpec {
  bool none = false;  // no window (JSON "none"); never a member
  int64_t width = 0, height = 0;  // 0: not given
  int64_t min_width = 0, min_height = 0;
  std::optional<bool> resizable;

  // False for "none"; otherwise whether a size above 0 or resizable is given.
  bool Set() const;
  bool operator==(const WindowSpec&) const = default;
};

struct ArgSchema {
  std::string type;
  bool required = false;
  int64_t max_length = 0;  // strings: most code points; 0 no limit
  std::optional<double> min, max;
  int64_t max_items = 0;  // arrays: most elements; 0 no limit
  std::vector<std::string> enum_values;  // strings: the allowed values; empty any
  bool operator==(const ArgSchema&) const = default;
};

struct OpSpec {
  std::string label;
  std::map<std::string, ArgSchema> args;
  int64_t timeout_ms = 0;
  bool operator==(const OpSpec&) const = default;
};

struct ServiceSpec {
  std::string name;
  std::string summary;
  std::map<std::string, OpSpec> ops;
  bool keep_running = false;
  int64_t idle_ms = 0;  // 0: the service runtime's default
  bool operator==(const ServiceSpec&) const = default;
};

struct Declaration {
  WindowSpec window;
  std::vector<std::string> can;
  std::optional<ServiceSpec> provides;
  std::vector<std::string> ignored;  // never read from or written to JSON

  // The kept powers for showing and storing: the known powers `can` holds in
  // the order of kKnownPowers, then its service powers in declared order.
  std::vector<std::string> Powers() const;
  // Whether `can` holds exactly power.
  bool Lists(std::string_view power) const;
  // An app without a window that offers a service.
  bool IsService() const { return window.none && provides.has_value(); }
  bool operator==(const Declaration&) const = default;
};

}  // namespace fernwick::pageapps
