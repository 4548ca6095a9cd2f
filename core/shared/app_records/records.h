// Records of HTML file apps that other packages pass along: who owns a
// document, the AI read of an app's document and the pieces a question
// carries for the person (a code change, suggested script fixes). The app
// store fills Change and ScriptFix; the packages that carry them never read
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::pageapps {

// Who owns a document: "yours" (the person's own) or "elsewhere".
using Owner = std::string;
inline constexpr std::string_view kYours = "yours";
inline constexpr std::string_view kElsewhere = "elsewhere";

// Whether an owner text names the person.
bool Yours(std::string_view owner);

// One finding of an AI read.
struct AIFinding {
  std::string kind;
  std::string host;
  int64_t line = 0;
  bool operator==(const AIFinding&) const = default;
};

// The AI read of an app's document.
struct AIRead {
  std::string state;
  std::string reason;
  std::string engine;
  std::vector<AIFinding> findings;
  bool operator==(const AIRead&) const = default;
};

// The difference of two code snapshots of an app (carried by reference).
struct Change {
  std::vector<std::string> added, removed;  // declared powers gained and lost
  int64_t scripts = 0, handlers = 0, other = 0;
  bool values_only = false;
  std::vector<std::string> diff;
  bool diff_cut = false;
  bool no_before = false;
  std::vector<std::string> held;
  bool operator==(const Change&) const = default;
};

// A suggested fix of an app's script (carried in lists).
struct ScriptFix {
  std::string src;
  std::string action;
  std::string why;
  bool no_version = false;  // its address names no version
  bool operator==(const ScriptFix&) const = default;
};

}  // namespace fernwick::pageapps
