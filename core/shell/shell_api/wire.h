// The records the desktop app and the core exchange over /shell/v1/: actions,
// refusals, check previews, notices and snapshots, with their JSON forms.
// Objects of several members are written with their keys in alphabetical
// order; <, > and & in strings are written \u003c, \u003e and \u0026.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::shellapi {

inline constexpr size_t kMaxActionID = 100;
inline constexpr size_t kMaxActionBody = 65536;

struct Action {
  std::string id;
  std::string type;
  std::string args;  // raw JSON; empty when absent
};

// Decodes an action body: one JSON object of id, type and args (no other
// keys); type and id non-empty, id at most 100 bytes.
base::Result<Action> ParseAction(std::string_view body);

struct Counts {
  int64_t to_upload = 0, to_download = 0, differ = 0;
};

// A refusal as the desktop app sees it; text is the sentence for people.
struct Refusal {
  // Made, copied, moved and ended in wire.cc alone, not in every unit that keeps one.
  Refusal() noexcept;
  Refusal(const Refusal&);
  Refusal(Refusal&&) noexcept;
  Refusal& operator=(const Refusal&);
  Refusal& operator=(Refusal&&) noexcept;
  ~Refusal();

  std::string code;
  std::string text;
  std::string field;
  std::string subject_id;
  std::vector<std::string> documents;
  std::optional<Counts> counts;
  std::vector<std::string> running;
  // The other folder a refusal is about (fills a "%s" of its sentence; not
  // sent).
  std::string other_path, other_name;

  // A refusal of this code (and text), with nothing else in it.
  static Refusal Of(std::string code, std::string text = "");
};

// Whether the app may simply try the refused action again.
bool Retryable(std::string_view code);
// The refusal body: {"code",["counts"],["documents"],["field"],"retryable",
// ["running"],["subjectID"],"text"}.
std::string RefusalJSON(const Refusal& r);

struct Warning {
  std::string code;
  std::string text;
  std::vector<std::string> names;
};

// What a checked action would do; every member left out when empty.
struct Preview {
  std::string address, name, path;
  std::vector<Warning> warnings;
  std::string shared_service;
};
std::string PreviewJSON(const Preview& p);

// One event of the stream sent without being asked: a notice for the person
// or a request to the app ("openURL", "openSettings", "restartToUpdate").
struct Notice {
  std::string type;
  std::string id;
  std::string kind;
  std::optional<std::string> folder_id;  // null when absent
  std::string name;
  std::string detail;
};
// {"type","id","kind","folderID","name","detail"}, all present.
std::string NoticeJSON(const Notice& n);

// One snapshot of the state model: its revision and its JSON object text.
struct SnapshotView {
  uint64_t rev = 0;
  std::string json;
};

// A snapshot, or a refusal with the snapshot that came back with it.
struct Outcome {
  SnapshotView snapshot;
  std::optional<Refusal> refusal;
};

// Appends text as a JSON string with <, > and & escaped.
void AppendString(std::string* out, std::string_view text);

}  // namespace fernwick::shellapi
