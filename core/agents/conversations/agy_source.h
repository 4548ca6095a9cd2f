// Antigravity's conversations, from ".gemini/antigravity-cli" in the home
// folder: "presence/<id>.lock" is held locked by a running agent,
// "history.jsonl" names each conversation's workspace, display text and
// time, "annotations/<id>.pbtxt" carries its title, and a folder
// "brain/<id>" makes it resumable.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "core/agents/conversations/session.h"

namespace fernwick::sessions {

struct AgyHistoryEntry {
  std::string id, workspace, display;
  std::chrono::system_clock::time_point at{};
};

class AgySource : public Source {
 public:
  std::string home;
  // Replacement of the presence-lock test; unset: IsPresenceLocked.
  std::function<bool(const std::string& path)> is_locked;

  std::pair<Session, bool> Get(const base::Context& ctx, const std::string& id) override;
  std::string_view Kind() const override { return kAgy; }
  base::Result<std::vector<Session>> List(const base::Context& ctx) override;

 private:
  bool Locked(const std::string& path) const;
};

// The agy data folder of a home folder.
std::string AgyDataDir(const std::string& home);
// The presence file of conversation id.
std::string AgyPresenceFile(const std::string& home, const std::string& id);
// Whether brain/<id> is a folder.
bool AgyResumable(const std::string& data_dir, const std::string& id);
// The last 512 KiB of history.jsonl by conversation id, the latest line of
// each (a later line wins a tie).
std::map<std::string, AgyHistoryEntry> ReadAgyHistoryTail(const std::string& data_dir);
// The title of a conversation's annotations file, at most 80 characters.
std::string ReadAgyTitle(const std::string& data_dir, const std::string& id);

}  // namespace fernwick::sessions
