// Which files a served folder's paths may reach: the folder itself and the
// outside targets of symbolic links it held when it started being served.
//
// At construction the registry resolves the folder's real path and walks its
// tree once (depth 0 to 8, at most 5,000 listed entries, skipping dot-names,
// node_modules and sites-versions, never through a link). A link that leads
// outside is consented only when its target may be trusted at all (inside
// home, nothing hidden on the way, not one of the program's own folders) and
// is neither home itself nor a folder that holds the served one; every other
// outside target stays refused (403), so a zip, clone or sync that carries
// "x -> ~" or "up -> .." opens nothing. Each consented root is logged once.
// After construction the registry is read-only and may be shared.
//
// OpenRead opens a document to read in one step when no symbolic link lies
// on its way (the folder's real path, then plain names: the joined path is
// its own real path); any other case goes through ResolveRead, so the
// answer is the same either way.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/trust/policy/policy.h"
#include "lib/base/error.h"

namespace fernwick::served {

inline constexpr int kConsentMaxDepth = 8;
inline constexpr size_t kConsentMaxEntries = 5000;

struct ConsentPolicy {
  trust::Policy trust;                               // home and the program's own folders
  std::function<void(const std::string& line)> log;  // hears each consented root once; may be empty
};

// A document opened for reading; the descriptor closes with it.
struct OpenedDoc {
  OpenedDoc() = default;
  OpenedDoc(OpenedDoc&& o) noexcept;
  OpenedDoc& operator=(OpenedDoc&&) = delete;
  ~OpenedDoc();
  int fd = -1;
  std::string path;  // its real path
};

class ConsentRegistry {
 public:
  // Resolves folder and scans it (see the file comment).
  ConsentRegistry(std::string folder, ConsentPolicy policy);

  const std::string& base_dir() const { return base_dir_; }
  const std::string& base_real() const { return base_real_; }
  // The consented roots, in the order found.
  const std::vector<std::string>& roots() const { return roots_; }
  // How many entries the scan listed (at most kConsentMaxEntries).
  size_t listed() const { return listed_; }

  // The real path of a document to read, or the path error.
  base::Result<std::string> ResolveRead(std::string_view doc) const;
  // The document opened read-only (non-blocking, close-on-exec, never a
  // controlling terminal) with its real path, or the path error of
  // ResolveRead; a file that cannot be opened fails with its errno.
  base::Result<OpenedDoc> OpenRead(std::string_view doc) const;
  // The path to write a document at (it may not exist yet), or the path error.
  base::Result<std::string> ResolveWrite(std::string_view doc) const;
  // ResolveWrite that also refuses the bookkeeping folder at any depth, the
  // folder's own and any reached through a consented root.
  base::Result<std::string> ResolveControlWrite(std::string_view doc) const;

 private:
  void Scan();
  void Walk(const std::string& dir, int depth, size_t& budget, std::vector<std::string>& found);
  bool Consentable(const std::string& target) const;
  bool InBase(const std::string& path) const;
  bool InRoots(const std::string& path) const;
  base::Result<std::string> Joined(std::string_view doc) const;

  std::string base_dir_;
  std::string base_real_;
  ConsentPolicy policy_;
  std::vector<std::string> roots_;
  size_t listed_ = 0;
};

}  // namespace fernwick::served
