#include "core/apps/shortcuts/accelerator.h"

#include <array>
#include <utility>

#include "lib/base/strings.h"

namespace fernwick::pageapps {

namespace {

constexpr size_t kMaxText = 64;

// The modifier a word sets, or nullptr.
bool* Modifier(Accelerator& a, std::string_view word) {
  if (word == "ctrl" || word == "control") return &a.control;
  if (word == "alt" || word == "option") return &a.option;
  if (word == "shift") return &a.shift;
  if (word == "cmd" || word == "command" || word == "meta" || word == "super" || word == "cmdorctrl" ||
      word == "commandorcontrol") {
    return &a.command;
  }
  return nullptr;
}

// The canonical name of a key word, or "".
std::string KeyName(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kNamed = {{
      {"space", "Space"}, {"return", "Return"}, {"enter", "Return"}, {"escape", "Escape"}, {"esc", "Escape"},
      {"up", "Up"}, {"down", "Down"}, {"left", "Left"}, {"right", "Right"},
  }};
  for (const auto& [w, name] : kNamed) {
    if (w == word) return std::string(name);
  }
  if (word.size() == 1) {
    const char c = word[0];
    if (std::string_view("-=[];',./\\`").find(c) != std::string_view::npos) return std::string(1, c);
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if (c >= '0' && c <= '9') return std::string(1, c);
    return "";
  }
  if (word.size() >= 2 && word.size() <= 3 && word[0] == 'f') {
    std::string_view digits = word.substr(1);
    if (digits[0] == '0') return "";
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return "";
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12) return "F" + std::string(digits);
  }
  return "";
}

std::string_view KeySymbol(std::string_view key) {
  if (key == "Return") return "\u21A9";
  if (key == "Escape") return "\u238B";
  if (key == "Up") return "\u2191";
  if (key == "Down") return "\u2193";
  if (key == "Left") return "\u2190";
  if (key == "Right") return "\u2192";
  return key;
}

bool MenuKeptKey(std::string_view key) { return key == "Q" || key == "W" || key == "H" || key == "M"; }

}  // namespace

std::optional<Accelerator> ParseAccelerator(std::string_view text) {
  const std::string trimmed = base::TrimSpace(text);
  if (trimmed.empty() || trimmed.size() > kMaxText) return std::nullopt;
  const std::vector<std::string> pieces = base::Split(trimmed, "+");
  Accelerator a;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    bool* m = Modifier(a, base::ToLower(base::TrimSpace(pieces[i])));
    if (m == nullptr || *m) return std::nullopt;
    *m = true;
  }
  a.key = KeyName(base::ToLower(base::TrimSpace(pieces.back())));
  if (a.key.empty()) return std::nullopt;
  return a;
}

std::string Accelerator::String() const {
  std::string out;
  if (control) out += "\u2303";
  if (option) out += "\u2325";
  if (shift) out += "\u21E7";
  if (command) out += "\u2318";
  out += KeySymbol(key);
  return out;
}

std::string Accelerator::Label() const {
  std::string out;
  if (control || command) out += "Ctrl+";
  if (option) out += "Alt+";
  if (shift) out += "Shift+";
  if (control && command) out += "Super+";
  if (key == "Return") return out + "Enter";
  if (key == "Escape") return out + "Esc";
  return out + key;
}

bool Accelerator::GlobalAllowed() const {
  if (!command) return control || option;
  if (!control && !option && !shift) return false;
  if (option && !control && !shift) return key != "Escape";
  if (shift && !control && !option) return key != "Q";
  if (control && !option && !shift) return key != "Q";
  return true;
}

bool Accelerator::GlobalAllowedOn(std::string_view os) const {
  if (os == "darwin") return GlobalAllowed();
  const bool primary = control || command;
  const bool function_key = key.size() >= 2 && key[0] == 'F';
  if (os == "windows" && primary && !option && !shift && function_key) return true;
  if ((primary && (option || shift)) || (option && shift)) return !(primary && option && function_key);
  return false;
}

bool Accelerator::MenuAllowed() const {
  if (!command) return control;
  if (control || option || shift) return true;
  return !MenuKeptKey(key);
}

bool Accelerator::MenuAllowedOn(std::string_view os) const {
  if (os == "darwin") return MenuAllowed();
  if (!control && !command) return false;
  if (option || shift) return true;
  return !MenuKeptKey(key);
}

}  // namespace fernwick::pageapps
