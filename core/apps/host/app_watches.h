// The table of app document watches: one file watcher per install id while
// apps run. The loops that read the watchers belong to the caller; Enter and
// Leave count them so that StopAll can wait until none touches the apps
// any more. Watchers are closed and re-targeted outside the table's lock.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/system/watch/filewatch.h"

namespace fernwick::appshost {

class AppWatches {
 public:
  // Watches may be made from now until StopAll.
  void Begin();
  // The app's watcher pointed at path: an existing one is re-targeted (and
  // null answered); else a new one is made and answered, with one loop
  // counted for it (the caller runs it and calls Leave when it ends). Null
  // and no error once stopped.
  base::Result<std::shared_ptr<filewatch::Watcher>> Sync(const std::string& id, const std::string& path);
  // Re-targets the app's watcher, if it has one.
  void Retarget(const std::string& id, const std::string& path);
  // Ends one app's watch.
  void Stop(const std::string& id);
  // Ends every watch and waits until every loop has left.
  void StopAll();
  void Leave();
  bool Has(const std::string& id) const;

 private:
  mutable std::mutex mu_;
  std::condition_variable left_;
  bool watching_ = false;                                             // guarded by mu_
  std::map<std::string, std::shared_ptr<filewatch::Watcher>> watches_;  // guarded by mu_
  int loops_ = 0;                                                     // guarded by mu_
};

}  // namespace fernwick::appshost
