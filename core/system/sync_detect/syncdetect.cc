#include "core/system/sync_detect/syncdetect.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::syncdetect {
namespace fp = base::filepath;
namespace {

constexpr size_t kMaxConfigLine = 64 * 1024;

bool SamePath(std::string_view a, std::string_view b) { return base::EqualFold(a, b); }

// True when path is home or lies below it, ignoring letter case.
bool Within(std::string_view path, std::string_view home) {
  auto rel = fp::Rel(base::ToLower(home), base::ToLower(path));
  if (!rel) return false;
  const std::string& r = *rel;
  return !(r == ".." || base::HasPrefix(r, "../") || fp::IsAbs(r));
}

// A label from the candidate's name or position, or empty.
std::string LabelByName(const std::string& candidate, const std::string& home) {
  std::string name = fp::Base(candidate);
  std::string parent = fp::Dir(candidate);
  if (SamePath(parent, home)) {
    for (std::string_view entry : kSyncFolderNames) {
      if (entry != "Sync" && base::EqualFold(name, entry)) return std::string(entry);
    }
    if (base::HasPrefix(base::ToLower(name), "onedrive")) return name;
    if (name.size() >= 9 && base::HasPrefix(name, "Dropbox (") && base::HasSuffix(name, ")")) return name;
  }
  if (SamePath(parent, fp::Join(home, "Library", "CloudStorage"))) {
    std::string label = base::Cut(name, "-").before;
    if (!label.empty()) return label;
  }
  if (SamePath(candidate, fp::Join(home, "Library", "Mobile Documents", "com~apple~CloudDocs"))) {
    return "iCloud Drive";
  }
  return {};
}

// The git directory of the work tree at folder, or empty.
std::string GitDir(const std::string& folder) {
  std::string dot_git = fp::Join(folder, ".git");
  struct stat st;
  if (lstat(dot_git.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return dot_git;
  auto content = base::ReadFileLimited(dot_git, 1 << 20);
  if (!content) return {};
  std::string text = base::TrimSpace(*content);
  if (!base::HasPrefix(text, "gitdir:")) return {};
  std::string dir = base::TrimSpace(std::string_view(text).substr(7));
  if (!fp::IsAbs(dir)) dir = fp::Join(folder, dir);
  auto common = base::ReadFileLimited(fp::Join(dir, "commondir"), 1 << 20);
  if (common) {
    std::string c = base::TrimSpace(*common);
    if (!fp::IsAbs(c)) c = fp::Join(dir, c);
    return fp::Clean(c);
  }
  return dir;
}

// The label of a git work tree with a remote, or empty.
std::string LabelByGit(const std::string& folder) {
  std::string git_dir = GitDir(folder);
  if (git_dir.empty()) return {};
  std::ifstream in(fp::Join(git_dir, "config"), std::ios::binary);
  if (!in) return {};
  bool in_remote = false, seen_remote = false;
  std::string host;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxConfigLine) break;
    std::string t = base::TrimSpace(line);
    if (base::HasPrefix(t, "[")) {
      in_remote = base::HasPrefix(t, "[remote ");
      if (in_remote) seen_remote = true;
      continue;
    }
    if (!in_remote || !host.empty()) continue;
    auto kv = base::Cut(t, "=");
    if (!kv.found || base::TrimSpace(kv.before) != "url") continue;
    host = RemoteHost(base::TrimSpace(kv.after));
  }
  if (!seen_remote) return {};
  return host.empty() ? "git" : "git: " + host;
}

}  // namespace

std::string RemoteHost(std::string_view url) {
  if (!base::Contains(url, "://")) {
    auto head = base::Cut(url, ":");
    if (!head.found || base::Contains(head.before, "/") || base::Contains(head.before, "\\")) return {};
    auto at = base::Cut(head.before, "@");
    return base::ToLower(at.found ? at.after : head.before);
  }
  auto u = http::Parse(url);
  if (!u) return {};
  return base::ToLower(u->Hostname());
}

Detection Detect(std::string_view folder_in, std::string_view home_in) {
  std::string folder = fp::Clean(folder_in);
  std::string home = fp::Clean(home_in);
  if (!Within(folder, home)) return {};
  std::string candidate = folder;
  for (;;) {
    if (std::string label = LabelByName(candidate, home); !label.empty()) return {label, true};
    bool at_home = SamePath(candidate, home);
    if (!at_home) {
      if (std::string label = LabelByGit(candidate); !label.empty()) return {label, true};
    }
    if (at_home) return {};
    std::string parent = fp::Dir(candidate);
    if (parent == candidate) return {};
    candidate = parent;
  }
}

}  // namespace fernwick::syncdetect
