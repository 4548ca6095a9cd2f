// The person's agent conversations as the running core reaches them: the
// claude and agy sources, the transport into them, the bindings store
// ("agent/bindings.json"), the activity log ("agent/activity.jsonl"), Send
// to Agent with its limits, and the edit turns. One hub per core, made at
// its first use.
//
// Send to Agent: at most one delivery runs per file (further presses get
// its answer), a delivery runs to its end even when every page left, and
// sends are admitted only while, in the last 10 seconds, fewer than 10 (3
// for the file) and, in the last 10 minutes, fewer than 60 (20 for the
// file) were admitted. The hub's mutex guards the limits and the running
// deliveries and is never held during one.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/agents/conversations/agy_source.h"
#include "core/agents/conversations/claude_source.h"
#include "core/agents/conversations/transport.h"
#include "core/agents/session_links/store.h"
#include "core/agents/turns/envelope.h"
#include "core/agents/turns/manager.h"
#include "core/pages/site/hooks.h"
#include "core/program/app_state/app.h"
#include "lib/base/clock.h"
#include "lib/base/thread_set.h"

namespace fernwick::flows {

struct AgentSessionHub {
  AgentSessionHub(const std::string& config_dir, const std::string& home, base::Clock* clock = nullptr);
  // Ends the deliveries still under way (their runs are killed) and joins them.
  ~AgentSessionHub();

  // The source of a kind (null for another kind).
  sessions::Source* SourceOf(std::string_view kind);

  std::string config_dir;
  sessions::ClaudeSource claude;
  sessions::AgySource agy;
  std::shared_ptr<sessions::Transport> transport;
  sessionbind::Store bindings;
  agentturns::Manager turns;
  base::Clock* clock;

  struct Flight {
    bool done = false;
    int status = 0;
    std::string reply;
  };
  std::mutex mu;
  std::condition_variable landed;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> per_file;
  std::deque<std::chrono::steady_clock::time_point> global;
  std::map<std::string, std::shared_ptr<Flight>> flights;
  // What deliveries run under: no page ends it, only the hub's end.
  base::Context life = base::WithCancel(base::Background());
  // The delivery tasks, joined when the hub goes.
  base::ThreadSet tasks{64};
};

// The hub of a (made on first use).
AgentSessionHub& AgentHub(hoststate::App& a);

// Whether sends are admitted for key now; records the send when they are.
// REQUIRES: hub.mu held.
bool AllowSendLocked(AgentSessionHub& hub, const std::string& key);

// Appends one line to the activity log: the file's name, kind, action, the
// delivery's way ("" when it failed) and its failure code.
void NoteAgentActivity(AgentSessionHub& hub, const std::string& path, const std::string& kind,
                       const std::string& action, const std::string& via, const std::string& code);

// The path in single quotes for a POSIX shell.
std::string ShellQuote(std::string_view s);

// Whether path is linked to an agent session and still the person's own,
// with the mark it had when linked (the live-sync relay stays off for it).
bool IsSessionBound(hoststate::App& a, const std::string& path);
// Send to Agent: the button's label and whether it is offered.
std::pair<std::string, bool> AgentOffered(hoststate::App& a, const std::string& path);
// Send to Agent pressed: the status and JSON answer for the page.
server::CallAnswer AgentSend(hoststate::App& a, const base::Context& ctx, const server::PageCallRef& ref,
                             std::string_view body);

// The file of a running turn changed (source: agentturns::kSourceLane or
// kSourceWatcher), or the page's own tab saved it.
void NoteAgentFileUpdated(hoststate::App& a, const std::string& path, std::string_view source);
void NoteAgentTabSave(hoststate::App& a, const std::string& path, std::string_view bytes);

}  // namespace fernwick::flows
