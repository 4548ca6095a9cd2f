// Kept save permission: the save tokens of the registered documents (and the
// read grants of their sites) carried across restarts in "save-tokens.json",
// so that tabs left open while the core restarts on the same port go on
// saving for up to 30 days after a token's last use.
//
// Served folders keep their page tokens the same way: a waiting folder
// record is given back when its folder is mounted (at start, for the folders
// mounted before the store loads), and only while the folder is served
// under the same id, name and path.
//
// One writer thread rewrites the file within 500 ms of a change (at once for
// an urgent one; every 2 s while writing fails) and once more at quit. A
// waiting record is restored when its site starts, or, for a site that is
// not the person's trusted folder, when a request reaches its address.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/program/app_state/kept_sites.h"
#include "core/program/trusted/kept_tokens_file.h"
#include "lib/base/error.h"

namespace fernwick::hoststate {
struct App;
}

namespace fernwick::flows {

class Site;

inline constexpr std::string_view kKeptLabel = "Kept save permission";

class KeptTokens final : public hoststate::KeptSites {
 public:
  // Loads path (logging why a file is dropped) and starts the writer, which
  // writes once at once.
  KeptTokens(hoststate::App& a, std::string path);
  // Stops the writer (without a last write; see Finish).
  ~KeptTokens();
  KeptTokens(const KeptTokens&) = delete;
  KeptTokens& operator=(const KeptTokens&) = delete;

  // A site's registry changed: write soon (urgent: at once). Never blocks.
  void Changed(bool urgent) override;
  // Stops the writer and writes the file from sites one last time.
  void Finish(const std::vector<std::shared_ptr<Site>>& sites);
  // A site's first use: restores the waiting record of its key.
  void RestoreKept(Site& site) override;
  // A request for an address with no live site: rebuilds the waiting
  // untrusted site of that address (null when there is none).
  std::shared_ptr<Site> RestoreKeptSlug(const std::string& label) override;
  // The address of the waiting untrusted site that covers the document (a
  // site of that very file first, else the deepest folder site); "" when none.
  std::string KeptSlugFor(const std::string& path) const override;
  // Drops the waiting read grant with that id; true when one was dropped.
  bool ForgetKeptGrant(const std::string& id);
  // Drops the waiting read grants on folder (the folder's trust and grants
  // are being removed); true when any was dropped.
  bool ForgetKeptGrants(const std::string& folder);
  // The waiting records (for the read-access listing).
  std::vector<KeptSite> Waiting() const;
  // Writes the file now from the live sites.
  base::Status Write();
  // A served folder was mounted: restores its waiting page tokens.
  void RestoreKeptFolder(const std::string& id);
  // Gives the mounted folder of rec its page tokens back, logging under
  // label; how many were restored.
  int RestoreFolderPages(std::string_view label, const KeptFolder& rec);
  // The fresh page tokens of every mounted served folder on day today,
  // folders by id, pages by path; folders without any are left out.
  std::vector<KeptFolder> ServedFolderTokens(int64_t today) const;

 private:
  bool ForgetKeptGrantsWhere(const std::function<bool(const std::string& key, const std::string& root)>& drop);
  void Load();
  void Run();
  base::Status WriteSites(const std::vector<std::shared_ptr<Site>>& sites);
  bool StillMapped(const KeptSite& rec);
  bool StillServed(const KeptFolder& rec) const;
  int RestoreFiles(Site& site, const KeptSite& rec);
  // A restored document that would now be asked about (or warned of) before
  // its page may read outside its folder: its site's grants stay away.
  bool NeedsTrustWarning(const Site& site, const std::string& path);
  void RestoreUsedDays(Site& site, const KeptSite& rec);
  void Signal(bool urgent);
  void StopWriter();

  hoststate::App& a_;
  const std::string path_;
  mutable std::mutex mu_;  // guards kept_ and kept_folders_
  std::map<std::string, KeptSite> kept_;
  std::map<std::string, KeptFolder> kept_folders_;
  std::mutex restore_mu_;  // one restore by address at a time

  std::mutex sig_mu_;  // guards the signals below
  std::condition_variable cv_;
  bool soon_ = false, now_ = false, stop_ = false;
  std::thread writer_;
};

}  // namespace fernwick::flows
