// The core's offline copies as one piece: where the store lives, the
// store's policy from the person's settings, the test upstreams and the
// store, fetcher and routes built together.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/program/offline_copies/fetcher.h"
#include "core/program/offline_copies/handler.h"
#include "core/program/offline_copies/warmer.h"
#include "core/system/config/records.h"
#include "core/system/offline_store/store.h"
#include "lib/base/error.h"

namespace fernwick::mirror {

// "fernwick-cache/offline-copies" under $FERNWICK_CONFIG_BASE when it is set
// and not empty, else "fernwick/offline-copies" under $XDG_CACHE_HOME or
// ~/.cache.
base::Result<std::string> CopiesDir();

// The store's policy for the offline settings.
Policy PolicyFor(const config::OfflineSettings& s);

// The entries of a comma-separated list that are made only of ASCII
// letters, digits and ".:[]-", trimmed, in their order.
std::vector<std::string> TestUpstreams(std::string_view text);

// The page with the offline boot tag right after its head start tag.
std::string WithBootTag(std::string_view page);

struct Copies {
  // Stops the warmer first: it uses the fetcher and the store.
  ~Copies() { StopWarming(); }
  std::unique_ptr<Store> store;
  std::unique_ptr<Fetcher> fetcher;
  std::unique_ptr<Handler> handler;
  // True while offline copies are switched off.
  std::function<bool()> off;

  // The warmer runs its passes on a thread of its own until StopWarming.
  void StartWarming(std::unique_ptr<Warmer> w);
  void StopWarming();
  // Resets the running warmer, if any: its next pass is a first pass.
  void ResetWarmer();

 private:
  std::unique_ptr<Warmer> warmer_;
  base::Context warm_ctx_;
  std::thread warm_thread_;
};

// Opens the store in dir with the policy and builds the fetcher and routes.
base::Result<std::unique_ptr<Copies>> OpenCopies(const std::string& dir, const Policy& policy,
                                                 std::vector<std::string> upstreams, std::function<bool()> off,
                                                 FetcherOptions fetch_opts = {});

}  // namespace fernwick::mirror
