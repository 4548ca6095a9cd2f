#include "core/served/mounts/owner.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/system/paths/pathrel.h"
#include "lib/base/filepath.h"

namespace fernwick::servedmount {

namespace fp = base::filepath;

namespace {

std::optional<std::string> Lexical(const std::string& path, const std::string& folder) {
  auto rel = fp::Rel(folder, path);
  if (!rel || *rel == ".." || rel->starts_with("../")) return std::nullopt;
  return *rel;
}

bool SameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Unreserved and sub-delimiter bytes and "/" stay; every other byte is
// written %XX.
std::string EscapePath(std::string_view p) {
  std::string out;
  for (unsigned char c : p) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> RelativeWithin(const std::string& path, const std::string& folder) {
  if (auto rel = Lexical(path, folder)) return rel;
  struct stat f {};
  if (::stat(folder.c_str(), &f) != 0) return std::nullopt;
  std::string at = fp::Clean(path);
  while (true) {
    if (SameFile(f, at)) return Lexical(path, at);
    std::string up = fp::Dir(at);
    if (up == at) return std::nullopt;
    at = up;
  }
}

std::optional<ServedOwner> OwnerOf(const std::vector<config::ServedFolder>& entries, const std::string& path,
                                   const std::string& product_host, int port) {
  for (const config::ServedFolder& sf : entries) {
    if (!sf.Serving || !pathrel::SameOrBelow(path, sf.Path)) continue;
    return ServedOwner{sf.ID, sf.Path, RelativeWithin(path, sf.Path).value_or(""),
                       fmt::format("http://{}.{}:{}", sf.Name, product_host, port)};
  }
  return std::nullopt;
}

std::string OwnerURL(const std::string& public_origin, const std::string& relative_path) {
  std::string_view host = public_origin;
  if (host.size() >= 7 && host.starts_with("http://")) host.remove_prefix(7);
  return fmt::format("http://{}/{}", host, EscapePath(relative_path));
}

}  // namespace fernwick::servedmount
