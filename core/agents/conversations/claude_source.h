// Claude Code's conversations, from the folder ".claude" of the home
// folder: "sessions/*.json" holds one record per running session (process
// id, conversation id, working folder, start, messaging socket, name,
// status, last activity), and "projects/<any>/<id>.jsonl" is a
// conversation's transcript, whose presence makes it resumable.
//
// A record is live only when its process still runs (and started when the
// record says) and its messaging socket answers a probe.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/agents/conversations/session.h"

namespace fernwick::sessions {

class ClaudeSource : public Source {
 public:
  std::string home;
  // Zero or less: 300 ms.
  std::chrono::milliseconds probe_timeout{0};
  // Replacements of the process test (pid, start in Unix seconds) and of
  // the socket probe; unset: PidMatches and ProbeSocket.
  std::function<bool(int64_t pid, int64_t start)> check_pid;
  std::function<bool(const base::Context&, const std::string& path)> probe_socket;

  std::pair<Session, bool> Get(const base::Context& ctx, const std::string& id) override;
  std::string_view Kind() const override { return kClaude; }
  base::Result<std::vector<Session>> List(const base::Context& ctx) override;

 private:
  bool CheckPID(int64_t pid, int64_t start) const;
  bool Probe(const base::Context& ctx, const std::string& path) const;
};

// The transcript of conversation id under home ("" when none or id is no UUID).
std::string ClaudeTranscript(const std::string& home, const std::string& id);
// The first absolute "cwd" in the first 64 KiB of a transcript ("" when none).
std::string ReadTranscriptCwd(const std::string& path);

}  // namespace fernwick::sessions
