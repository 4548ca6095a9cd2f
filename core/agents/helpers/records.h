// The JSON-lines protocol of helper programs: one JSON object per line of
// standard output, any number of "status" records, then one terminal
// record ("result" or "error"), then nothing.
//
//   {"type":"status","text":"...","progress":{"completed":N,"total":N|null,"unit":"..."}}
//   {"type":"result","value":<any JSON>}
//   {"type":"error","code":"...","message":"...","details":<any JSON>}
//
// A line is at most 524,288 bytes (a status line 32,768), valid UTF-8,
// exactly one object with unique top-level keys. Raw values (progress,
// value, details) are kept as their bytes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/agents/helpers/event.h"
#include "core/agents/helpers/lines.h"
#include "lib/base/error.h"

namespace fernwick::helper {

inline constexpr size_t kMaxRecord = 524'288;
inline constexpr size_t kMaxStatusRecord = 32'768;
inline constexpr size_t kMaxText = 4'096;
inline constexpr size_t kMaxCode = 128;
inline constexpr size_t kMaxUnit = 64;

struct ProtocolRecord {
  std::string type, text, progress, value, code, message, details;
};

// The next record, or the rule it breaks (kEOF at the clean end).
base::Result<ProtocolRecord> ReadRecord(LineReader& lines, size_t limit = kMaxRecord);
// Checks one line (without its line end) as a record.
base::Result<ProtocolRecord> ParseRecord(std::string_view line);

struct ReadResult {
  std::optional<Event> terminal;
  bool clean_eof = false;
};

// Reads a helper's whole output: each status goes to emit as it comes; the
// first violation goes to stop and ends the reading (clean_eof false); at
// the end of input the held terminal event, if any, with clean_eof true.
ReadResult ReadStructuredOutput(ByteSource& out, const std::function<void(Event)>& emit,
                                const std::function<void(Event)>& stop);

}  // namespace fernwick::helper
