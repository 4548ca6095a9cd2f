// Delivery of one message into an agent's conversation. The core has no
// channel of its own into a running agent: it starts a short relay run of
// the same program whose only job is to call the agent's messaging tool
// once (claude's SendMessage over the conversation's socket, agy's
// send_message), and reads the run's stream-JSON output to tell whether the
// message went through. A conversation that no longer runs but can be
// resumed is restarted in the background with the message as its prompt,
// at most once per conversation within the cool-down.
//
// Relay runs are held to the messaging tool: claude's by its tool list,
// agy's by settings that deny every other tool. Resumes keep the person's
// own permission checks (claude in accept-edits mode, agy as it is set up).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/agents/conversations/session.h"
#include "lib/base/clock.h"
#include "lib/base/context.h"
#include "lib/base/process.h"

namespace fernwick::sessions {

struct Delivery {
  std::string via;     // "message" (relayed into the live conversation) or "resume"
  std::string target;  // "Claude Code" or "Antigravity"
  bool busy = false;   // "message": the session's busy flag
};

// A refused or failed delivery: one of the codes below and its sentence.
// An empty code is a failure of no known kind.
struct DeliveryError {
  std::string code;
  std::string message;
};

using Delivered = std::expected<Delivery, DeliveryError>;

inline constexpr std::string_view kEngineMissing = "engine_missing";
inline constexpr std::string_view kNotLive = "not_live";
inline constexpr std::string_view kRelayFailed = "relay_failed";
inline constexpr std::string_view kResumeCooldown = "resume_cooldown";
inline constexpr std::string_view kResumeFailed = "resume_failed";

inline constexpr std::string_view kEngineMissingText = "The agent program is not installed on this computer.";
inline constexpr std::string_view kNotLiveText = "This session is not running and cannot be resumed.";
inline constexpr std::string_view kNoWorkDirText = "Fernwick could not make the folder the agent runs in.";
inline constexpr std::string_view kRelayFailedText = "The session did not take the message.";
inline constexpr std::string_view kResumeCooldownText = "Fernwick just started this session. Wait a moment and send again.";
inline constexpr std::string_view kResumeFailedText = "Fernwick could not resume this session.";

inline constexpr std::string_view kClaudeRelayModel = "haiku";
inline constexpr std::string_view kAgyRelayModel = "gemini-4-hydrogen-low";

class Transport {
 public:
  virtual ~Transport() = default;
  virtual Delivered Deliver(const base::Context& ctx, const Session& s, const std::string& message) = 0;
};

class CLITransport : public Transport {
 public:
  // Where relay runs start (made 0700); "" keeps the core's own folder.
  std::string work_dir;
  // The person's home folder: its .local/bin goes first on the PATH, and
  // resumes fall back to it when a conversation's folder is gone.
  std::string home;
  // The environment to start from; unset: the login environment, learned
  // again once when the program is not found.
  std::optional<std::vector<std::string>> base_env;
  std::string claude_bin = "claude";
  std::string agy_bin = "agy";
  std::chrono::milliseconds relay_timeout{150'000};
  std::chrono::milliseconds resume_timeout{60'000};
  std::chrono::milliseconds resume_cooldown{120'000};
  base::Clock* clock = nullptr;  // null: the system clock
  // Starts a detached command; unset: base::StartDetached.
  std::function<base::Status(const base::ProcessOptions&)> start_detached;
  // Process test (pid, start); unset: PidMatches.
  std::function<bool(int64_t pid, int64_t start)> check_pid;
  // Whether an agy conversation's presence lock is held; unset: the lock
  // test on its presence file under home.
  std::function<bool(const std::string& id)> is_agy_live;

  Delivered Deliver(const base::Context& ctx, const Session& s, const std::string& message) override;

 private:
  struct Run {
    bool missing = false;  // the program could not be found or executed
    bool ok = false;       // it ended with exit status 0
    std::string out;
  };
  struct Resolved {
    std::string path;
    std::vector<std::string> env;
  };
  std::optional<Resolved> ResolveCommand(const std::string& name) const;
  Run RunProgram(const base::Context& ctx, const std::string& dir, std::string_view input,
                 std::chrono::milliseconds limit, const std::string& program, std::vector<std::string> args) const;
  Delivered DeliverClaude(const base::Context& ctx, const Session& s, const std::string& message);
  Delivered DeliverAgy(const base::Context& ctx, const Session& s, const std::string& message);
  bool TakeResume(const std::string& key);
  void ClearResume(const std::string& key);
  std::string ResumeDir(const std::string& cwd) const;
  std::chrono::steady_clock::time_point Now() const;

  std::mutex mu_;
  std::map<std::string, std::chrono::steady_clock::time_point> resumed_;
};

// The environment for agent runs: the agents' own session variables and
// Fernwick's wire variables dropped, PATH last with ~/.local/bin and
// /opt/homebrew/bin in front when missing, then the three switches that
// keep the agents from updating themselves.
std::vector<std::string> ScrubEnv(const std::vector<std::string>& env, const std::string& home);
// The executable file name is found as on env's PATH ("" when none).
std::string LookupInEnv(const std::string& name, const std::vector<std::string>& env);

// The instruction of a relay run for a message.
std::string ClaudeRelayPrompt(const std::string& socket, const std::string& message);
std::string AgyRelayPrompt(const std::string& id, const std::string& message);
// The agy relay's settings: send_message allowed, every other tool denied.
std::string AgyRelaySettings();

// Readings of a relay run's standard output.
bool ClaudeSendSucceeded(std::string_view out);
bool AgySendSucceeded(std::string_view out);
std::string AgySendError(std::string_view out);

}  // namespace fernwick::sessions
