// The control interface's internals shared by its route files: the answer
// writer, body decoding, folder lookup, op ids, byte values and the
// path-error answer, and the operations themselves (one method each).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/served/commits/commit_host.h"
#include "core/served/host/host.h"
#include "core/served/service_link/link.h"
#include "lib/base/error.h"
#include "lib/http/request.h"
#include "lib/http/response.h"
#include "lib/json/decode.h"
#include "lib/json/value.h"

namespace fernwick::servedcontrol {

// Request bodies are read up to this many bytes.
inline constexpr int64_t kBodyLimit = int64_t{64} << 20;

// A byte value as bodies carry it: {"encoding":"utf8"|"base64","data"}.
struct ControlBytes {
  std::string encoding;
  std::string data;
};
base::Status FromJson(const json::Value& v, ControlBytes* out, const json::DecodeOptions& o);
// A page state record as bodies carry it: {"v","rev","tag"}.
struct PageRecordBody {
  int v = 0;
  std::string rev, tag;
};
base::Status FromJson(const json::Value& v, PageRecordBody* out, const json::DecodeOptions& o);
// The bytes of a byte value and whether they came as text (text is moved
// out of b, not copied).
base::Result<std::pair<std::string, bool>> DecodeBytes(ControlBytes b);
// The answer form of bytes: utf8 when valid UTF-8 without a zero byte,
// else base64.
json::Value BytesValue(std::string_view bytes);

// Writes v (see control.h for the encoding); 500 without a body when it
// cannot be encoded.
void WriteControlJSON(http::ResponseWriter& w, int status, const json::Value& v);
void WriteError(http::ResponseWriter& w, int status, std::string_view text);
// The path-error answer: the status of the path error in e's chain (else
// 400) with {"error": e's text}.
void WritePathError(http::ResponseWriter& w, const base::Error& e);

// The refusal object of an answer ({"status","code","body","headers"}), or
// null; fails when its body is not JSON.
base::Result<json::Value> RefusalValue(const std::optional<commits::ServiceRefusal>& r);

// Whether id is 16 to 64 lower-case hexadecimal digits.
bool ValidOpID(std::string_view id);

class ControlAPI {
 public:
  ControlAPI(std::string secret, std::shared_ptr<servedhost::Host> host);
  void ServeHTTP(http::ResponseWriter& w, http::Request& r);

 private:
  bool Authorized(const http::Request& r) const;
  bool EpochAuthorized(http::ResponseWriter& w, const http::Request& r) const;
  // Reads one JSON value from the body; answers 400 itself on failure.
  std::optional<json::Value> ReadBody(http::ResponseWriter& w, http::Request& r) const;
  template <typename T>
  bool Decode(http::ResponseWriter& w, http::Request& r, T* out) const {
    auto v = ReadBody(w, r);
    return v && DecodeRead(w, *v, out);
  }
  // Decodes a body already read; answers 400 itself on failure.
  template <typename T>
  static bool DecodeRead(http::ResponseWriter& w, const json::Value& v, T* out) {
    auto st = json::Decode(v, out);
    if (!st) {
      WriteError(w, 400, "invalid JSON body: " + st.error().message());
      return false;
    }
    return true;
  }
  // The folder's commit host; answers 400 "unknown root: ID" itself.
  std::shared_ptr<commits::CommitHost> Root(http::ResponseWriter& w, const std::string& id) const;
  // The op id to run under; answers 400 or 409 itself.
  std::optional<std::string> Claim(http::ResponseWriter& w, const std::string& given) const;
  // The link for a service-link route (none while detached for sync reports).
  servicelink::ServiceLink* LinkFor(bool sync_report) const;

  // Service-link routes.
  void ServePeer(http::ResponseWriter& w, http::Request& r, servicelink::ServiceLink& link);
  void ServeReconciled(http::ResponseWriter& w, http::Request& r, servicelink::ServiceLink& link);
  void ServeUnconfirmed(http::ResponseWriter& w, servicelink::ServiceLink& link);
  void ServeSyncReport(http::ResponseWriter& w, http::Request& r, servicelink::ServiceLink& link);
  // Folder routes.
  void ServeCommit(http::ResponseWriter& w, http::Request& r);
  void ServeRestructure(http::ResponseWriter& w, http::Request& r);
  void ServeCheckpoint(http::ResponseWriter& w, http::Request& r);
  void ServeArtifact(http::ResponseWriter& w, http::Request& r);
  void ServePageState(http::ResponseWriter& w, http::Request& r);
  void ServeSnapshotTake(http::ResponseWriter& w, http::Request& r);
  void ServeRead(http::ResponseWriter& w, http::Request& r);
  void ServeDurable(http::ResponseWriter& w, http::Request& r);
  void ServeOp(http::ResponseWriter& w, std::string_view id);
  void ServeSyncFile(http::ResponseWriter& w, http::Request& r);

  const std::string secret_;
  const std::shared_ptr<servedhost::Host> host_;
};

// The document read object of a file (members in wire order).
base::Result<json::Value> ReadSnapshot(const std::string& base, const std::string& name, const std::string& path);

}  // namespace fernwick::servedcontrol
