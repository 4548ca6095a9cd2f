#include "core/agents/git_read/storage.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "core/agents/git_read/errors.h"
#include "lib/base/confined_dir.h"
#include "lib/base/filepath.h"
#include "lib/base/read_beneath.h"

namespace fernwick::gitread {

namespace fp = base::filepath;

namespace {

constexpr size_t kConfigLimit = 1 << 20;
// The walk looks at its context this often (entries).
constexpr size_t kLookEvery = 1024;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

base::Error NotAFile(const std::string& path) {
  return Wrapped(base::Error::FromErrno("open " + path, EACCES));
}

class Walk {
 public:
  Walk(const base::Context& ctx, std::string root) : ctx_(ctx), root_(std::move(root)) {}

  base::Status Run() {
    auto dir = base::ConfinedDir::Open(root_);
    if (!dir) return std::unexpected(Wrapped(std::move(dir).error()));
    std::vector<std::string> folders{"."};
    while (!folders.empty()) {
      const std::string rel = std::move(folders.back());
      folders.pop_back();
      auto entries = dir->List(rel);
      if (!entries) return std::unexpected(Wrapped(std::move(entries).error()));
      for (const base::ConfinedDir::Entry& e : *entries) {
        if (++seen_ % kLookEvery == 0) TRY(ctx_.Err());
        const std::string child = rel == "." ? e.name : rel + "/" + e.name;
        const mode_t kind = e.st.st_mode & S_IFMT;
        if (kind == S_IFDIR) {
          folders.push_back(child);
        } else if (kind == S_IFLNK) {
          TRY(Link(child));
        } else if (kind != S_IFREG) {
          return std::unexpected(NotAFile(fp::Join(root_, child)));
        }
      }
    }
    return base::Ok();
  }

 private:
  // A link must lead, beneath the git folder, to a regular file or a
  // folder. One that leads nowhere is left to libgit2, which finds nothing
  // there either.
  base::Status Link(const std::string& rel) {
    auto st = base::StatBeneath(root_, rel);
    if (!st) {
      if (st.error().Is(base::kNotExist)) return base::Ok();
      return std::unexpected(Unsupported("a link in its git folder that leads out of it"));
    }
    if (!S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode)) return std::unexpected(NotAFile(fp::Join(root_, rel)));
    return base::Ok();
  }

  const base::Context& ctx_;
  const std::string root_;
  size_t seen_ = 0;
};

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
    if (text.error().Is(base::kInvalid)) return std::unexpected(NotAFile(fp::Join(dir, name)));
    return std::unexpected(Wrapped(std::move(text).error()));
  }
  if (HasIncludes(*text))
    return std::unexpected(Unsupported("configuration that includes other files (include, includeIf)"));
  return base::Ok();
}

base::Status CheckStorage(const base::Context& ctx, const Layout& layout) {
  TRY(Walk(ctx, layout.common_dir).Run());
  if (layout.git_dir != layout.common_dir && !layout.git_dir.starts_with(layout.common_dir + "/"))
    TRY(Walk(ctx, layout.git_dir).Run());
  return base::Ok();
}

}  // namespace fernwick::gitread
