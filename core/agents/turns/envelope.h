// Turn request files: in "agent/turns" of the configuration folder (0700),
// "<turn>.json" holds the envelope (two-space indentation, < > & escaped,
// a final line feed) and "<turn>.target.html" the target element's markup
// when there is one; both are written 0600 through a temporary file and a
// rename. Files a day old are swept.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::agentturns {

inline constexpr std::chrono::hours kEnvelopeMaxAge{24};

struct Envelope {
  std::string turn_id, file, agent_lane_doc_id, etag, operation_id, edit_id, tag, instruction, quote;
  std::vector<std::string> context_refs;
  std::string element_html_path;  // set by WriteEnvelope
  std::string created_at;
};

struct EnvelopeFiles {
  std::string envelope;
  std::string target;  // "" when no target markup was written
};

// The turns folder of a configuration folder.
std::string TurnsDir(const std::string& config_dir);
base::Result<EnvelopeFiles> WriteEnvelope(const std::string& config_dir, const std::string& target_html, Envelope e);
// Removes both files of a valid turn id; errors are ignored.
void RemoveEnvelope(const std::string& config_dir, const std::string& turn_id);
// Removes the files at least max_age old (zero or less: a day).
void SweepStale(const std::string& config_dir, std::chrono::nanoseconds max_age, std::chrono::system_clock::time_point now);

}  // namespace fernwick::agentturns
