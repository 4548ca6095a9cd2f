// Fetcher: brings a remote file that a page of some origin uses into the
// offline copy store, and for a stylesheet what it references, three levels
// deep. It revalidates a held copy with a conditional request, connects
// only to public internet addresses (and the test upstreams it was given),
// never through a proxy, and follows at most four redirects, each judged
// before it is taken. At most 4 requests run at once over all callers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/offline_store/store.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/client.h"

namespace fernwick::mirror {

// Error codes of a fetch beside the store's.
inline constexpr std::string_view kOutOfReach = "mirror_out_of_reach";
inline constexpr std::string_view kCopiesOff = "mirror_off";
inline constexpr std::string_view kAnswered = "mirror_answered";
inline constexpr std::string_view kRedirectRefused = "mirror_redirect_refused";

base::Error OutOfReachError();
base::Error CopiesOffError();
// "mirror: URL answered CODE", code kAnswered.
base::Error StatusError(std::string_view url, int code);
// The status of a StatusError, else 0.
int AnsweredStatus(const base::Error& e);

struct Hints {
  std::string UserAgent;
  std::string Accept;
};

struct FetcherOptions {
  // host:port entries connected to directly, though not public.
  std::vector<std::string> test_upstreams;
  std::chrono::milliseconds idle = std::chrono::seconds(30);
  std::chrono::milliseconds connect = std::chrono::seconds(10);
};

class Fetcher {
 public:
  Fetcher(Store& store, FetcherOptions opts = {});

  Store& store() { return store_; }
  // True while offline copies are switched off; absent: never.
  std::function<bool()> Off;
  // Whether pages of an origin may reach an address; absent: always.
  std::function<bool(std::string_view origin, std::string_view url)> Allow;

  base::Status Fetch(const base::Context& ctx, std::string_view origin, std::string_view url, const Hints& hints,
                     std::string_view via);
  // Fetches what a stylesheet at hand references, against base.
  void Crawl(const base::Context& ctx, std::string_view origin, std::string_view base, std::string_view css,
             const Hints& hints, std::string_view via, bool force);

 private:
  base::Status FetchAt(const base::Context& ctx, const std::string& origin, std::string_view url, const Hints& hints,
                       std::string_view via, int depth, std::set<std::string>& seen);
  void CrawlAt(const base::Context& ctx, const std::string& origin, const std::string& base, std::string_view css,
               const Hints& hints, std::string_view via, bool force, int depth, std::set<std::string>& seen);
  // One request with its redirects; the stored or confirmed entry.
  base::Result<Entry> GetAndStore(const base::Context& ctx, const std::string& origin, const std::string& url,
                                  const Hints& hints, std::string_view via);
  bool IsOff() const { return Off && Off(); }
  bool Acquire(const base::Context& ctx);
  void Release();

  Store& store_;
  FetcherOptions opts_;
  http::Client client_;
  std::mutex slots_mu_;
  std::condition_variable slots_cv_;
  int free_slots_ = 4;
};

}  // namespace fernwick::mirror
