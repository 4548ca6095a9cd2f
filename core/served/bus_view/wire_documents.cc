#include "core/served/bus_view/wire_documents.h"

#include <sys/stat.h>

#include "core/served/page_tokens/rel_paths.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/version_files.h"
#include "core/served/program_docs/program_access.h"
#include "core/agents/bus/requests.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::servedwire {
namespace {

bool Inside(std::string_view path, std::string_view base) {
  if (base.empty()) return false;
  if (path == base) return true;
  if (base.ends_with('/')) return path.starts_with(base);
  return path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/';
}

// The version key of a document name: without a final ".html" or
// ".fernwick" (any case).
std::string VersionKey(std::string_view name) {
  for (std::string_view ext : {std::string_view(".html"), std::string_view(".fernwick")}) {
    if (name.size() >= ext.size() && base::EqualFold(name.substr(name.size() - ext.size()), ext))
      return std::string(name.substr(0, name.size() - ext.size()));
  }
  return std::string(name);
}

}  // namespace

wire::Caller WireDocuments::Caller(const http::Request& r) const {
  if (r.header.Get("Sec-Fetch-Site") == "same-origin") {
    if (!r.header.Has("Origin")) return {true, true};
    auto root = root_.lock();
    const bool own = root && root->Policy(r).OwnOrigin(r.header.Get("Origin"));
    return {own, own};
  }
  for (std::string_view h : {"Origin", "Sec-Fetch-Site", "Sec-Fetch-Mode", "Sec-Fetch-Dest", "Cookie"})
    if (r.header.Has(h)) return {false, false};
  return {false, true};
}

bool WireDocuments::Internal(const std::string& path) const {
  if (!internal_dir_.empty() && Inside(path, internal_dir_)) return true;
  auto root = root_.lock();
  if (!root) return false;
  const std::string& base = root->registry().base_real();
  auto rel = base::filepath::Rel(base, path);
  if (!rel || rel->starts_with("..")) return false;
  size_t start = 0;
  while (start <= rel->size()) {
    const size_t slash = rel->find('/', start);
    const std::string_view seg = std::string_view(*rel).substr(
        start, slash == std::string::npos ? std::string_view::npos : slash - start);
    if (seg.starts_with('.') && seg != ".") return true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return false;
}

std::optional<wire::Document> WireDocuments::At(const std::string& path) const {
  if (!path.starts_with('/') || !(path.ends_with(".html") || path.ends_with(".fernwick"))) return std::nullopt;
  auto root = root_.lock();
  if (!root) return std::nullopt;
  const std::string& base = root->registry().base_real();
  if (!Inside(path, base) || Internal(path)) return std::nullopt;
  auto real = base::filepath::EvalSymlinks(path);
  if (!real || !Inside(*real, base) || Internal(*real)) return std::nullopt;
  struct stat st {};
  if (::lstat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto rel = base::filepath::Rel(base, *real);
  if (!rel) return std::nullopt;
  return wire::Document{*real, *rel, nullptr};
}

std::optional<wire::Document> WireDocuments::Target(const http::Request& r, bool page,
                                                    std::string_view path) const {
  if (!page) return At(std::string(path));
  auto root = root_.lock();
  if (!root) return std::nullopt;
  std::string rel = pagetokens::ResolveResourceFromHref(wire::PageURL(r));
  if (rel.empty()) return std::nullopt;
  auto target = serveddocs::ResolveWriteTarget(root->registry(), rel);
  if (!target) return std::nullopt;
  return At(*target);
}

bool WireDocuments::MayUsePrograms(const wire::Document& doc, bool page, std::string_view token) const {
  if (!page) return false;
  auto root = root_.lock();
  if (!root) return false;
  if (root->public_host().empty()) return true;
  return root->tokens().Matches(token, doc.name);
}

base::Status WireDocuments::OpenHistory(const wire::Document& doc) const {
  auto root = root_.lock();
  if (!root) return base::Fail("servedwire: the folder is no longer served");
  served::HeldLock lock = served::PackagePathLocks().Lock(doc.path);
  auto bytes = base::ReadFile(doc.path);
  if (!bytes) {
    if (bytes.error().Is(base::kNotExist)) return base::Ok();
    return base::Fail(bytes.error());
  }
  if (!served::CreateBackup(root->registry().base_real(), VersionKey(doc.name), *bytes))
    return base::Fail("the bytes this write replaces could not be kept as a version");
  return base::Ok();
}

wire::Documents WireDocuments::Make(std::shared_ptr<const WireDocuments> self) {
  wire::Documents d;
  d.target = [self](const http::Request& r, bool page, std::string_view file) { return self->Target(r, page, file); };
  d.caller = [self](const http::Request& r) { return self->Caller(r); };
  d.may_use_programs = [self](const wire::Document& doc, bool page, std::string_view token) {
    return self->MayUsePrograms(doc, page, token);
  };
  d.open_history = [self](const wire::Document& doc, std::string* error) {
    base::Status st = self->OpenHistory(doc);
    if (!st && error) *error = st.error().message();
    return static_cast<bool>(st);
  };
  d.internal = [self](const std::string& path) { return self->Internal(path); };
  return d;
}

}  // namespace fernwick::servedwire
