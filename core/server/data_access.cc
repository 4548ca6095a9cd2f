// Program access to a page's data: the data interface's write for callers
// inside the program (see Server::WriteData in server.h).
#include "core/dataapi/strict_json.h"
#include "core/server/data_write.h"
#include "core/server/server.h"
#include "core/specwire/etag.h"
#include "lib/http/response.h"

namespace fernwick::server {
namespace {

std::unexpected<DataRefusal> Refuse(std::string message) {
  return std::unexpected(DataRefusal{base::Error(std::move(message)),
                                     [](http::ResponseWriter& w) { http::ErrorStatus(w, 500); }});
}

}  // namespace

std::expected<DataWritten, DataRefusal> Server::WriteData(const std::string& abs_path, std::string_view data,
                                                         std::string_view patch, std::string_view if_match,
                                                         std::function<bool()> owned) {
  const std::string_view body = patch.empty() ? data : patch;
  if (static_cast<int64_t>(body.size()) > kMaxDataWriteBytes)
    return Refuse("server: the document is larger than a save may be");
  auto parsed = dataapi::ParseStrict(body);
  if (!parsed)
    return std::unexpected(
        RefuseAs(parsed.error(), 400, {.error = "Invalid JSON body", .message = "The request body is not valid JSON."}));
  auto doc = sessions_->LookupByPath(abs_path);
  if (!doc) return Refuse("server: this host no longer holds the document open for writing");
  DataWriteInput in;
  in.host = Host();
  in.body = std::move(*parsed);
  in.body_kind = patch.empty() ? kBodyData : kBodyPatch;
  in.mode.kind = 2;
  in.if_match = std::string(if_match);
  in.has_if_match = !if_match.empty();
  in.external = true;
  in.always_keep = true;
  in.owned = [this, doc, owned = std::move(owned)] {
    return (!owned || owned()) && sessions_->LookupByPath(doc->Path()) == doc && !TrustedWriteRevoked(*doc);
  };
  auto [refusal, out] = WriteData(doc, std::move(in));
  if (refusal) return std::unexpected(std::move(*refusal));
  if (out.changed && hooks_.ExternalWrite) hooks_.ExternalWrite(doc->Path(), out.written);
  const bool stale = out.patch ? out.patch->Stale : out.stale || HoldsStaleMark(out.written);
  return DataWritten{specwire::Etag(out.written), out.changed, out.kept, stale};
}

}  // namespace fernwick::server
