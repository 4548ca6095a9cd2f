#include "app/platform/desktop_entry.h"

#include "app/platform/xdg_dirs.h"
#include "app/unicode/sanitize.h"
#include "lib/base/desktop_entry.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::app::platform {

namespace {

constexpr size_t kMaxEntry = 64 * 1024;

std::string Unescape(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    switch (v[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += v[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::map<std::string, std::string>> ReadDesktopEntry(const std::string& path) {
  auto text = base::ReadFileLimited(path, kMaxEntry);
  if (!text) return std::nullopt;
  std::map<std::string, std::string> keys;
  bool inMain = false;
  bool seenMain = false;
  for (std::string_view line : base::Split(*text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMain = line == "[Desktop Entry]";
      seenMain = seenMain || inMain;
      continue;
    }
    if (!inMain) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = base::TrimSpace(line.substr(0, eq));
    if (!keys.contains(key)) keys[key] = Unescape(base::TrimLeftSpace(line.substr(eq + 1)));
  }
  if (!seenMain) return std::nullopt;
  return keys;
}

std::string ExecProgram(std::string_view exec) {
  size_t i = 0;
  while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
  std::string out;
  if (i < exec.size() && exec[i] == '"') {
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      out += exec[i];
    }
    return base::ReplaceAll(out, "%%", "%");
  }
  for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) out += exec[i];
  return base::ReplaceAll(out, "%%", "%");
}

std::string EscapeValue(std::string_view value) {
  return base::DesktopValue(unicode::Sanitize(value, true, false));
}

std::optional<std::string> FindDesktopEntry(std::string_view id) {
  if (id.empty() || id.find('/') != std::string_view::npos || id.starts_with(".")) return std::nullopt;
  for (const std::string& dir : DataDirs()) {
    const std::string apps = dir + "/applications/";
    if (base::IsRegular(apps + std::string(id))) return apps + std::string(id);
    // "vendor-app.desktop" may live at vendor/app.desktop.
    for (size_t dash = id.find('-'); dash != std::string_view::npos; dash = id.find('-', dash + 1)) {
      std::string nested = apps + std::string(id.substr(0, dash)) + "/" + std::string(id.substr(dash + 1));
      if (base::IsRegular(nested)) return nested;
    }
  }
  return std::nullopt;
}

}  // namespace fernwick::app::platform
