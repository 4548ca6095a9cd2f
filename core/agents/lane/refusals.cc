#include "core/agents/lane/refusals.h"

#include <utility>

#include "lib/json/writer.h"

namespace fernwick::agentlane {
namespace {

json::Value ErrorBody(std::string_view code, std::string_view message) {
  json::Object body;
  body.Set("code", json::Value(code));
  body.Set("message", json::Value(message));
  return body;
}

Answer Envelope(int status, json::Object body) {
  json::Object env;
  env.Set("error", std::move(body));
  return JSONAnswer(status, env);
}

}  // namespace

std::string HeaderTag(std::string_view tag) {
  if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') return std::string(tag);
  return "\"" + std::string(tag) + "\"";
}

Answer JSONAnswer(int status, const json::Value& v) {
  json::WriteOptions opts = json::GoOptions();
  opts.trailing_newline = true;
  Answer a;
  a.status = status;
  a.header = {{"Content-Type", "application/json; charset=utf-8"}};
  // Room for the whole answer up front: a page of many megabytes would
  // otherwise be copied again at every doubling of the text.
  std::string text;
  text.reserve(json::WrittenSizeHint(v) + json::WrittenSizeHint(v) / 16 + 64);
  if (!json::Append(&text, v, opts)) {
    a.status = 500;
    a.body = "{\"error\":{\"code\":\"internal\",\"message\":\"" + std::string(kReadWording) + "\"}}\n";
    return a;
  }
  a.body = std::move(text);
  return a;
}

Answer Refusal(int status, std::string_view code, std::string_view message) {
  return Envelope(status, ErrorBody(code, message).object());
}

Answer Forbidden() {
  return Refusal(403, "forbidden",
                 "This address requires 127.0.0.1 on this port with no browser headers. Send the request to "
                 "127.0.0.1 without them.");
}

Answer Unauthorized(std::string_view token_file) {
  Answer a = Refusal(401, "unauthorized",
                     "This request did not include the current agent token. Send the token from " +
                         std::string(token_file) + " as Authorization: Bearer <token>.");
  a.header.emplace_back("WWW-Authenticate", "Bearer");
  return a;
}

Answer NoRoute() { return Refusal(404, "not-found", "No route matches this address. Check the address and try again."); }

Answer MethodNotAllowed() {
  return Refusal(405, "method-not-allowed", "This route does not accept that method. Use a method this route supports.");
}

Answer PreconditionRequired() {
  return Refusal(428, "precondition-required",
                 "A write needs If-Match. Read the document first, then send the etag from that read.");
}

Answer InvalidMatch() {
  return Refusal(400, "invalid-match",
                 "If-Match must be exactly one etag from a read: not *, not a weak tag, and not a list. Read the "
                 "document and send that etag.");
}

Answer DocumentTooLarge() {
  return Refusal(413, "too-large", "That document is larger than Fernwick can save. Reduce its size and try again.");
}

Answer OperationReused() {
  return Refusal(400, "operation-reused",
                 "You already used this operationId for a different write. Read the document again and send a new "
                 "operationId.");
}

Answer ReadRefusal(const Error& e) {
  switch (e.fault) {
    case Fault::kNotReachable:
      return Refusal(404, "not-reachable",
                     "That document is not open or in a served or live trusted folder. Open it, or serve or trust "
                     "its folder.");
    case Fault::kNotFound: return NoRoute();
    default: return Refusal(500, "internal", kReadWording);
  }
}

Answer WriteRefusal(const Error& e) {
  switch (e.fault) {
    case Fault::kStale: {
      json::Object body = ErrorBody("conflict",
                                    "The document changed since you read it. Read it again and make your change "
                                    "on that version.")
                              .object();
      if (!e.etag.empty()) body.Set("etag", json::Value(e.etag));
      if (!e.save_id.empty()) body.Set("saveId", json::Value(e.save_id));
      Answer a = Envelope(412, std::move(body));
      if (!e.etag.empty()) a.header.emplace_back("ETag", HeaderTag(e.etag));
      return a;
    }
    case Fault::kVersionNotKept:
      return Refusal(503, "recovery-unavailable",
                     "The current version could not be stored in history, so nothing was written. Try again.");
    case Fault::kTooLarge: return DocumentTooLarge();
    case Fault::kNotHTML:
      return Refusal(422, "invalid-document",
                     "That is not a whole HTML document. Send a complete HTML document and try again.");
    case Fault::kNotReachable:
    case Fault::kNotFound: return ReadRefusal(e);
    default: return Refusal(500, "internal", kWriteWording);
  }
}

Answer DataRefusal(const Error& e, bool write) {
  switch (e.fault) {
    case Fault::kReadRequired: {
      json::Object body = ErrorBody("read-required", e.message).object();
      if (!e.etag.empty()) body.Set("etag", json::Value(e.etag));
      json::Object would;
      would.Set("items", json::Value(static_cast<long long>(e.items)));
      would.Set("values", json::Value(static_cast<long long>(e.values)));
      json::Array paths;
      for (const std::string& p : e.paths) paths.emplace_back(p);
      would.Set("paths", json::Value(std::move(paths)));
      body.Set("wouldRemove", std::move(would));
      Answer a = Envelope(428, std::move(body));
      if (!e.etag.empty()) a.header.emplace_back("ETag", HeaderTag(e.etag));
      return a;
    }
    case Fault::kNoAPIRules:
      return Refusal(400, "no-api-rules",
                     "This document has no api rules tag, so it has no data. Read its HTML and save the whole "
                     "document.");
    case Fault::kNoPatches:
      return Refusal(400, "patch-unsupported",
                     "This document's folder only accepts whole data. Read the data, change it, and send it as data.");
    case Fault::kTooLarge:
      return Refusal(413, "too-large",
                     "That data is too large for Fernwick to write at once. Send fewer fields, or save the whole "
                     "document.");
    case Fault::kData: {
      int status = e.status >= 400 && e.status <= 499 ? e.status : 400;
      std::string code = !e.code.empty() ? e.code : e.rules ? "bad-api-rules" : "bad-data";
      return Refusal(status, code, e.message);
    }
    default: return write ? WriteRefusal(e) : ReadRefusal(e);
  }
}

}  // namespace fernwick::agentlane
