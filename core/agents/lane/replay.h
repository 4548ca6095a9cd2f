// The replay of repeated writes. Every write through the lane carries an
// operation id; while an operation is remembered, the same request under the
// same key gets the first answer again without running twice, and another
// request under that key is refused. An operation is forgotten 10 minutes
// after it finished, at once when its answer was 500 or more, or earlier
// when more than 256 keys are remembered (the oldest finished first; a
// running operation is never dropped). Memory only: a restart forgets.
//
// Thread safety: any number of threads may call Do at once. The lock is
// never held while an action runs; a repeat that arrives while its first run
// is under way waits for that run's answer.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::agentlane {

// A prepared HTTP answer.
struct Answer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> header;
  std::string body;
  // A body shared with the read cache, sent in place of body when set.
  std::shared_ptr<const std::string> shared_body;
  bool operator==(const Answer&) const = default;
};

class Replay {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::chrono::seconds kKeep{600};
  static constexpr size_t kMaxKeys = 256;

  // clock defaults to the wall clock.
  explicit Replay(Clock clock = {});

  // Runs action at most once while key is remembered and gives its answer;
  // the error "agentlane: this Save-ID was already used for a different
  // request" when key is remembered with another fingerprint.
  base::Result<Answer> Do(const std::string& key, const std::string& fingerprint,
                          const std::function<Answer()>& action);
  // The same with the fingerprint made by fingerprint(): for a key not
  // remembered it is made beside the action (on another thread, the two
  // taking as long as the longer), so a long request's hash does not wait
  // for its write or the write for its hash. fingerprint must not depend
  // on what action changes.
  base::Result<Answer> DoMaking(const std::string& key, const std::function<std::string()>& fingerprint,
                                const std::function<Answer()>& action);

  // The keys remembered now, oldest first.
  std::vector<std::string> Keys() const;

 private:
  struct Entry {
    // Known once the first run has made it (waited for by a repeat).
    std::promise<std::string> made;
    std::shared_future<std::string> fingerprint;
    std::promise<void> raise;
    std::shared_future<void> done;
    bool finished = false;
    std::chrono::system_clock::time_point finished_at;
    Answer answer;
  };
  base::Result<Answer> Run(const std::string& key, const std::function<std::string()>& fingerprint, bool beside,
                           const std::function<Answer()>& action);
  void PruneLocked();
  void DropLocked(const std::string& key);

  Clock now_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
  std::vector<std::string> order_;
};

}  // namespace fernwick::agentlane
