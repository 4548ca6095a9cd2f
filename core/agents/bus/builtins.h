// The helpers the bus answers itself: "ai-edit" (an outside agent rewrites
// one element; agent-session turns, lists and undos arrive under it too)
// and "blockeditor-tool" (an agent makes or revises a page tool).
//
// At most one run per document, whatever its kind: a second request gets
// "helper_busy", the same id again "duplicate_request". A run is accepted
// with "wire/ack", may report "wire/status" frames and always ends with one
// "wire/done" or "wire/error" on the document's channel. Runs end at their
// deadline (AI edits and page tools 300 s, turns 900 s), on "wire/cancel",
// when the document is forgotten, and at shutdown.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/bus/adapters.h"
#include "core/agents/bus/envelope.h"
#include "lib/base/context.h"
#include "lib/base/thread_set.h"
#include "lib/json/value.h"

namespace fernwick::wire {

class Hub;

inline constexpr int64_t kMaxHostFrame = 1'048'576;
// Runs, lists and undos under way at once, over all documents.
inline constexpr size_t kMaxBuiltinTasks = 64;

struct HelperMeta {
  std::string name;
  std::string state;  // "ready" or "unavailable"
  bool sessions = false;
};

// The discovery list as JSON: [{"name","state","sessions"?}, ...].
std::string EncodeHelpers(const std::vector<HelperMeta>& helpers);
// The same list as a value, for a page's meta facts ("helpers").
json::Value HelpersValue(const std::vector<HelperMeta>& helpers);
// How long a page waits for a helper's run, in milliseconds ("wireBudgetMs"):
// the AI edit's deadline.
inline constexpr int64_t kWireBudgetMs = 300000;

class Builtins {
 public:
  Builtins(Hub& hub, const Documents& docs, const Policy& policy);
  ~Builtins();
  Builtins(const Builtins&) = delete;
  Builtins& operator=(const Builtins&) = delete;

  // Whether helper names a built-in helper.
  static bool Named(std::string_view helper);
  // Whether built-in helpers answer for this document at all.
  bool Offered(const std::string& path) const;
  // Starts the built-in helper of a stamped request or describe envelope.
  void Start(const Document& doc, const Envelope& e);
  // Cancels the document's run when its id is id; whether it did.
  bool Cancel(const std::string& path, const std::string& id);
  // Cancel the run of one document / every run / runs at or below folder.
  void CancelFor(const std::string& path);
  void CancelAll();
  void CancelUnder(const std::string& folder);
  // The handler mode of the document's channel and the helpers offered.
  std::pair<std::string, std::vector<HelperMeta>> Discovery(const std::string& path) const;
  // Documents with a run under way.
  size_t RunningWork() const;
  // Cancels every run and waits for the tasks to end. REQUIRES: the hub is
  // shut (or about to be) so late frames go nowhere.
  void Shutdown();

  // Frames a host answer to request and publishes it on its document's
  // channel; a frame over 1 MiB becomes "helper_result_too_large".
  void Publish(std::string_view type, std::string_view text, std::optional<std::string> payload,
               const Envelope& request);
  void PublishError(std::string_view code, std::string_view source, std::string_view text, const Envelope& request);

 private:
  struct Run {
    std::string id;
    base::Context ctx;
  };
  // Registers a run of request on path with a context ending after budget,
  // or publishes the busy/duplicate refusal with busy_text.
  std::optional<base::Context> Register(const std::string& path, const Envelope& e, std::chrono::seconds budget,
                                        std::string_view busy_text);
  // Removes the document's entry when it is still this request's.
  void Unregister(const std::string& path, const std::string& id);
  // Runs fn on a task of its own; without a free place, publishes the
  // refusal and unregisters.
  bool Spawn(const std::string& path, const Envelope& e, bool registered, std::function<void()> fn);

  void StartAIEdit(const Document& doc, const Envelope& e);
  void RunAIEdit(base::Context ctx, std::string path, Envelope e, std::string payload);
  void ListSessions(const Document& doc, const Envelope& e);
  void UndoTurn(const Document& doc, const Envelope& e, std::string turn_id);
  void StartTurn(const Document& doc, const Envelope& e, std::string handle);
  void StartPageTool(const Document& doc, const Envelope& e);
  bool AIEditOffered() const;
  std::pair<bool, bool> AIEditFor(const std::string& path) const;

  Hub& hub_;
  const Documents& docs_;
  const Policy& policy_;
  mutable std::mutex mu_;
  std::map<std::string, Run> running_;
  base::ThreadSet tasks_{kMaxBuiltinTasks};
};

}  // namespace fernwick::wire
