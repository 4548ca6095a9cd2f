// How far the core trusts one HTML document: the one tier store of the core
// ("trust" in the configuration folder, opened at first use), the facts the
// tier rules judge a document by, a cache of code identities keyed by the
// bytes' SHA-256, and the person's recorded decisions about a document.
//
// Any request task may judge documents at once; the lock guards only the
// store handle and the cache and is never held while a file is read,
// hashed or parsed.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/trust/code_identity/codeset.h"
#include "core/trust/tiers/store.h"
#include "lib/base/clock.h"
#include "lib/base/error.h"

namespace fernwick::flows {

inline constexpr std::string_view kNoTierStore = "Fernwick has no settings folder to record this in";

class Tiers {
 public:
  struct Env {
    std::string config_dir;  // empty: no store, verdicts "unrecorded"
    base::Clock* clock = nullptr;  // null: the system clock
    // The document's scope: "local", "team" or "unknown" (null: "local").
    std::function<std::string(const std::string& path)> scope;
    // The trusted folders, for the first opening's upgrade record.
    std::function<std::vector<std::string>()> trusted_folders;
    // Documents allowed before the tier store existed (AI edit, built-in
    // and helper programs); those outside local folders keep their allow.
    std::function<std::vector<std::string>()> earlier_allows;
    // The recently opened documents, which the first opening takes as the
    // person's own unless they carry a download mark.
    std::function<std::vector<std::string>()> recent_documents;
    std::function<void(std::string_view line)> log;
  };
  // A judged document: its bytes when it was readable, and the verdict.
  struct Judged {
    std::optional<std::string> bytes;
    tier::Verdict verdict;
  };
  // At most this many code identities are cached (the cache starts over).
  static constexpr size_t kCacheLimit = 1024;

  explicit Tiers(Env env);

  // The store, opened (and its upgrade record written) at first use; null
  // while it cannot be opened (tried again at the next call).
  const tier::Store* Store();
  // Judges one document, recording its first sight.
  Judged Read(const std::string& path);
  // The code identity of bytes read from path, computed again only when
  // the bytes' SHA-256 changed since the last call for path.
  base::Result<codeset::Set> CodeSetOfData(const std::string& path, std::string_view bytes);
  // How many code identities were computed (not taken from the cache).
  size_t Computed() const;

  // Made by the program itself: its mine record says "created" or
  // "new-document", and it is marked, or the file carries no mark and was
  // not first seen downloaded.
  bool MadeByFernwick(const std::string& path);
  // A stranger to be asked about: unknown, and downloaded, signed wrongly,
  // or unreadable while it carries a download mark it was not made with.
  bool Stranger(const std::string& path);
  // AI edits may write the document's files: its verdict is trusted.
  bool AIEditFiles(const std::string& path);

  base::Status TrustDocument(const std::string& path, std::string_view how);
  base::Status RecordMadeDocument(const std::string& path, std::string_view how);
  base::Status AllowDocument(const std::string& path, std::string_view code);
  base::Status DenyDocument(const std::string& path);

  // A team document whose code differs from the code the person allowed.
  bool TeamCodeChanged(const std::string& path, const tier::Verdict& v);
  // Records the judged code of a team document as allowed (logged on failure).
  void AllowTeamCode(const std::string& path, const tier::Verdict& v);

 private:
  void Log(std::string_view line) const;
  // The first opening's carry-over of earlier decisions (the lock is held).
  void KeepTeamAllows(const tier::Store& store);
  void TrustRecentDocuments(const tier::Store& store);

  Env env_;
  mutable std::mutex mu_;
  std::optional<tier::Store> store_;
  struct Cached {
    std::string sum;
    codeset::Set set;
  };
  std::map<std::string, Cached> code_sets_;
  size_t computed_ = 0;
};

}  // namespace fernwick::flows
