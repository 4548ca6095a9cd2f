#include "core/agents/git_read/config_includes.h"

#include "core/agents/git_read/errors.h"
#include "lib/base/filepath.h"
#include "lib/base/read_beneath.h"

namespace fernwick::gitread {

namespace fp = base::filepath;

namespace {

constexpr size_t kConfigLimit = 1 << 20;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool HasIncludes(std::string_view config) {
  if (config.starts_with("\xEF\xBB\xBF")) config.remove_prefix(3);
  size_t at = 0;
  while (at < config.size()) {
    size_t end = config.find('\n', at);
    if (end == std::string_view::npos) end = config.size();
    std::string_view line = config.substr(at, end - at);
    at = end + 1;
    size_t i = 0;
    // Every section header that opens the line, or follows another one on
    // it.
    for (;;) {
      while (i < line.size() && Blank(line[i])) ++i;
      if (i == line.size() || line[i] != '[') break;
      ++i;
      while (i < line.size() && Blank(line[i])) ++i;
      // The name ends at a blank, a quote (a subsection), a dot (the old
      // subsection form) or the bracket.
      std::string name;
      while (i < line.size() && !Blank(line[i]) && line[i] != '"' && line[i] != '.' && line[i] != ']')
        name.push_back(Lower(line[i++]));
      if (name == "include" || name == "includeif") return true;
      i = line.find(']', i);
      if (i == std::string_view::npos) break;
      ++i;
    }
  }
  return false;
}

base::Status CheckConfigText(const std::string& dir, const std::string& name) {
  auto text = base::ReadFileBeneath(dir, name, kConfigLimit);
  if (!text) {
    if (text.error().Is(base::kNotExist)) return base::Ok();
    if (text.error().Is(base::kInvalid)) return std::unexpected(ErrNotAFile(fp::Join(dir, name)));
    return std::unexpected(Wrapped(std::move(text).error()));
  }
  if (HasIncludes(*text))
    return std::unexpected(Unsupported("configuration that includes other files (include, includeIf)"));
  return base::Ok();
}

}  // namespace fernwick::gitread
