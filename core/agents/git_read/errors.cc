#include "core/agents/git_read/errors.h"

#include <fmt/format.h>

#include <cerrno>

#include "lib/base/quote.h"

namespace fernwick::gitread {

namespace {
constexpr std::string_view kUsesPrefix = "gitread: this repository uses ";
constexpr std::string_view kUsesSuffix = ", which Fernwick cannot read";
}  // namespace

base::Error Refused(std::string_view what, std::string_view value) {
  return base::Error(fmt::format("gitread: refused {} {}", what, base::Quote(value)), kRefused);
}

base::Error Unsupported(std::string_view feature) {
  return base::Error(fmt::format("{}{}{}", kUsesPrefix, feature, kUsesSuffix), kUnsupported);
}

std::optional<std::string> UnsupportedFeature(const base::Error& e) {
  const base::Error* u = e.Find(kUnsupported);
  if (!u) return std::nullopt;
  std::string_view m = u->message();
  if (!m.starts_with(kUsesPrefix) || !m.ends_with(kUsesSuffix)) return std::nullopt;
  m.remove_prefix(kUsesPrefix.size());
  m.remove_suffix(kUsesSuffix.size());
  return std::string(m);
}

base::Error ErrNotRepository() {
  return base::Error("gitread: the folder is not a git repository", kNotRepository);
}
base::Error ErrNoSuchRef(std::string_view name) {
  return base::Error(fmt::format("gitread: no such branch, tag or commit: {}", name), kNoSuchRef);
}
base::Error ErrNoSharedHistory() {
  return base::Error("gitread: the two commits share no history", kNoSharedHistory);
}
base::Error ErrTooSlow() { return base::Error("gitread: reading the repository took too long", kTooSlow); }
base::Error ErrMissingObjects() {
  return base::Error("gitread: the repository is missing objects it needs, as a shallow clone does",
                     kMissingObjects);
}
base::Error ErrTooLarge() { return base::Error("gitread: the file is larger than the limit", kTooLarge); }

base::Error Wrapped(base::Error cause) { return base::Error::Wrap("gitread", std::move(cause)); }

base::Error ErrNotAFile(const std::string& path) { return Wrapped(base::Error::FromErrno("open " + path, EACCES)); }

}  // namespace fernwick::gitread
