// One installed app as the store file keeps it, with its code state.
//
// The store file holds each record as one JSON object: "id", "name",
// "documentPath", "documentId", "launcherPath", "bundleId", "cdhash",
// "installedAt", "bookmark", "folderBookmark", "address", "owner",
// "claimed", "mark", "code", "loader", "windowless", "serviceName" and
// "provides", in that order. "documentId", "bundleId", "cdhash", the two
// bookmarks (standard padded base64), "address", "claimed", "mark",
// "loader", "windowless", "serviceName" and "provides" are left out when
// empty. The "code" object holds "accepted", "pending", "reach", "edited"
// and "ran", each left out when empty. Keys neither object knows are kept
// as read and written back (the object's keys then sorted). Keys are
// matched without regard to ASCII letter case; the last of repeated keys
// wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/apps/store/stamp.h"
#include "core/shared/app_records/records.h"
#include "core/shared/json_extras/record_extra.h"
#include "lib/json/decode.h"
#include "lib/json/value.h"

namespace fernwick::pageapps {

// The longest list of accepted code identities, and of commands run.
inline constexpr size_t kMaxAccepted = 8;
inline constexpr size_t kMaxRan = 100;

// Which versions of an app's code the person accepted, which one waits,
// what the accepted code reaches, whether it was changed outside the core,
// and which commands the app ran.
struct CodeState {
  // Made, copied, moved, ended and compared in record.cc alone, as Record is.
  CodeState() noexcept;
  CodeState(const CodeState&);
  CodeState(CodeState&&) noexcept;
  CodeState& operator=(const CodeState&);
  CodeState& operator=(CodeState&&) noexcept;
  ~CodeState();

  std::vector<std::string> accepted;  // oldest first, no repeats, at most kMaxAccepted
  std::string pending;                // "" when nothing waits
  std::vector<std::string> reach;     // network origins of the accepted code
  bool edited = false;
  std::vector<std::string> ran;       // oldest first, no repeats, at most kMaxRan
  jsonkeep::Extra extra;

  // Moves id to the newest place of `accepted` (adding it), keeping the
  // newest kMaxAccepted; an empty id changes nothing.
  void Accept(const std::string& id);
  // Pending when set, else the newest accepted, else "".
  std::string Current() const;
  bool IsAccepted(const std::string& id) const;
  bool operator==(const CodeState&) const;
};

struct Record {
  std::string id;
  std::string name;
  std::string document_path;
  std::string document_id;
  std::string launcher_path;
  std::string bundle_id;
  std::string cdhash;
  Stamp installed_at;
  std::string bookmark;         // bytes
  std::string folder_bookmark;  // bytes
  std::string address;
  Owner owner;
  bool claimed = false;
  std::string mark;
  CodeState code;
  int64_t loader = 0;
  bool windowless = false;
  std::string service_name;
  std::optional<json::Value> provides;  // the declaration's service block
  jsonkeep::Extra extra;

  // Made, copied, moved, ended and compared in record.cc alone: inline,
  // the twenty members' code took every unit that copies a record most of
  // a second.
  Record();
  Record(const Record&);
  Record(Record&&) noexcept;
  Record& operator=(const Record&);
  Record& operator=(Record&&) noexcept;
  ~Record();

  // A headless service app: windowless with a service name.
  bool IsService() const { return windowless && !service_name.empty(); }
  bool operator==(const Record&) const;
};

base::Status FromJson(const json::Value& v, CodeState* c, const json::DecodeOptions& o);
json::Value ToJson(const CodeState& c);
base::Status FromJson(const json::Value& v, Record* r, const json::DecodeOptions& o);
json::Value ToJson(const Record& r);

}  // namespace fernwick::pageapps
