// One conversation with the live-room service about one operation of a
// served folder: the admit before a write and the settle after it, the
// render of a checkpoint, the observation of an outside change, and the
// artifacts (recovered copies, safety versions) the service asks the core
// to keep while it answers.
//
// Every request is a JSON object that begins with the common head
// "consultId", "opId", "opHandle", "root", "name", "canonicalPath", "lane",
// "origin" and is posted through the service link (10 seconds, answers up to
// 64 MiB). An answer with "pending" true lists artifacts: the core writes
// them, reports the receipts to "/v1/artifacts-written", and takes that
// answer in its place (at most 16 batches). A consultation that cannot be
// finished is aborted in the background ("epoch", "deadline", "failed",
// "refused" or "settle-failed"). A consultation runs on its caller's task,
// under the document's path lock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/served/commits/commit_types.h"
#include "core/served/service_link/link.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::commits {

// The most batches of artifacts one request may ask for.
inline constexpr int kArtifactBatches = 16;

// The decoded answer to any consultation request; keys an answer lacks
// leave their zero value, unknown keys are ignored.
struct ServiceAnswer {
  bool pending = false;
  std::vector<json::Value> artifacts;
  std::string decision;
  std::optional<json::Value> logical;  // a bytes value
  std::optional<json::Value> file;     // a bytes value
  std::optional<std::string> reservation;
  int status = 0;
  std::string code;
  json::Value body;  // null when absent
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<bool> ok;
  std::string error;
  std::string kind;
  json::Value revision;  // null when absent
  std::optional<std::string> captureId;
  std::string reason;
  std::string action;
  std::optional<std::string> holdId;
};

// Decodes an answer; a value of the wrong type gives "service-unavailable".
base::Result<ServiceAnswer> DecodeServiceAnswer(const json::Value& v);
// The same, moving the answer's bytes values out of v.
base::Result<ServiceAnswer> DecodeServiceAnswer(json::Value&& v);

// The wire form of bytes: "utf8" when valid UTF-8 without a NUL, else
// "base64"; TextValue always "utf8" (for what is text already).
json::Value BytesValue(std::string_view bytes);
json::Value TextValue(std::string text);
// BytesValue of bytes, which a "utf8" value takes as they are (utf8: whether
// they are valid UTF-8, when the caller knows).
json::Value MovedBytesValue(std::string bytes, std::optional<bool> utf8 = std::nullopt);
// The bytes of a wire bytes value: "unknown byte encoding: E" or "bytes are
// not valid base64: ..." when they cannot be had.
base::Result<std::string> DecodeBytesValue(const json::Value& v);
// The same, moving the text out of v.
base::Result<std::string> DecodeBytesValue(json::Value&& v);

// A document as the core sees it ("exists", "checksum", "bytes",
// "fileSha256", "identity", "logical", "sidecar"); every key but "exists"
// null for a missing file.
base::Result<json::Value> DocumentSnapshot(const std::string& base, const std::string& name,
                                           const std::string& path);
// The "identity" object of the file at path ({"dev","ino","size","mtimeNs"}),
// or null when it does not exist.
base::Result<json::Value> IdentityValue(const std::string& path);

// The abort reason of an error: "epoch", "deadline" or "failed".
std::string AbortReason(const base::Error& e);

// The 503 refusal {"reason":code,"retryable":true} with "Retry-After: 1".
ServiceRefusal RetryableRefusal(std::string_view code);

class Consultation {
 public:
  struct Head {
    std::string op_id;
    std::optional<std::string> op_handle;
    std::string root;
    std::string base;  // the folder's path; never sent
    std::string name;
    std::string canonical_path;
    std::string lane;
    std::string origin;
  };

  Consultation(servicelink::ServiceLink& link, Head head);

  const std::string& id() const { return id_; }
  const Head& head() const { return head_; }

  // Sends one request (the head, then rest's members) and runs the
  // artifact loop; gives the final answer.
  base::Result<ServiceAnswer> Call(std::string_view route, json::Object rest);
  // Writes one artifact; gives its receipt (never fails).
  json::Value WriteArtifact(const std::string& artifact_id, const std::string& type, const std::string& root,
                            const std::string& name, const json::Value& logical);

  // Asks to write incoming; the answer is a judged admission or refusal.
  // incoming is sent as it is (moved into the request).
  base::Result<ServiceAnswer> Admit(std::string incoming, const std::optional<std::string>& last_read,
                                    const std::map<std::string, std::string>& headers, bool edit, bool safety,
                                    bool explicit_create, bool recover);
  struct SettleArgs {
    std::string outcome;
    std::optional<std::string> logical, file, etag;
    std::string sender;
    std::optional<bool> user_driven;
    bool explicit_create = false;
    std::optional<std::string> capture_id, save_id;
  };
  // Tells the service what the write came to. A failed settle of a write
  // that landed marks the path unconfirmed and aborts "settle-failed".
  base::Status Settle(SettleArgs a);
  // Settles a write that failed: "indeterminate" when its error carries a
  // code (the new bytes may be in place), else "failed".
  void SettleFailed(const base::Error& e, const std::string& sender);
  base::Result<ServiceAnswer> RenderCheckpoint(const std::string& room_identity, std::string_view generation,
                                               const json::Value& snapshot);
  base::Result<ServiceAnswer> Observe(const std::string& event, const json::Value& snapshot);

  // Aborts with the reason AbortReason gives for e.
  void End(const base::Error& e);
  void Abort(const std::string& reason);

 private:
  // The head, then rest's members (moved in).
  json::Object Request(json::Object&& rest) const;

  servicelink::ServiceLink& link_;
  Head head_;
  std::string id_;
  std::optional<std::string> reservation_;
  // The text of this consultation's requests and answers, one buffer for
  // all of them (see ServiceLink::Call).
  std::string wire_;
};

}  // namespace fernwick::commits
