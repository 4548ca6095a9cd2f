#include "core/apps/headless/fetch_broker.h"

#include <map>
#include <string>
#include <vector>

#include "core/apps/headless/fetch_guard.h"
#include "core/apps/headless/texts.h"
#include "lib/base/encoding.h"
#include "lib/http/client.h"
#include "lib/http/url.h"
#include "lib/json/decode.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::svcrun {

struct FetchArgs {
  std::string url;
  std::string method;
  std::map<std::string, std::string> headers;
  std::string body_base64;
};

base::Status FromJson(const json::Value& v, FetchArgs* a, const json::DecodeOptions& o) {
  json::Fields f(v, "fetchArgs", o);
  f("url", &a->url)("method", &a->method)("headers", &a->headers)("bodyBase64", &a->body_base64);
  return f.Finish();
}

namespace {

PowerReply Failure(std::string_view code, std::string_view message) {
  PowerReply r;
  r.code = std::string(code);
  r.message = std::string(message);
  return r;
}

// Request fields the client writes itself from the request: a service's
// own value for them is not sent.
bool OwnedByClient(std::string_view name) {
  return name == "Host" || name == "Content-Length" || name == "Transfer-Encoding" || name == "Trailer";
}

bool ValidValue(std::string_view v) { return v.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

bool IsRedirect(const http::ClientResponse& r) {
  int s = r.status;
  return (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && !r.header.Get("Location").empty();
}

// The client's fixed name lookups for host: the addresses judged here, so
// that the connection goes only to them (the dial check judges each again).
std::vector<std::string> ResolveEntries(const std::string& host, const std::string& port,
                                        const std::vector<std::string>& addrs) {
  std::string list;
  for (const std::string& a : addrs) {
    if (!list.empty()) list += ',';
    list += a.find(':') == std::string::npos ? a : "[" + a + "]";
  }
  std::string bare = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
  return {bare + ":" + port + ":" + list, bare + ".:" + port + ":" + list};
}

std::string ReplyValue(const http::ClientResponse& resp, std::string_view body, const std::string& url) {
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : resp.header.fields()) {
    std::string& joined = headers[http::CanonicalHeaderKey(name)];
    if (!joined.empty()) joined += ", ";
    joined += value;
  }
  std::string out;
  out.reserve(body.size() / 3 * 4 + 512);
  out += R"({"bodyBase64":")";
  base::Base64AppendTo(&out, body);
  out += R"(","headers":{)";
  bool first = true;
  for (const auto& [name, value] : headers) {
    if (!first) out += ',';
    first = false;
    json::AppendQuoted(&out, name, json::Style::kGo, true);
    out += ':';
    json::AppendQuoted(&out, value, json::Style::kGo, true);
  }
  out += R"(},"status":)";
  out += std::to_string(resp.status);
  out += R"(,"statusText":)";
  json::AppendQuoted(&out, resp.status_text, json::Style::kGo, true);
  out += R"(,"url":)";
  json::AppendQuoted(&out, url, json::Style::kGo, true);
  out += '}';
  return out;
}

}  // namespace

PowerReply BrokerFetch(const base::Context& ctx, std::string_view args) {
  FetchArgs in;
  if (!args.empty()) {
    auto v = json::Read(args);
    if (!v || !json::Decode(*v, &in)) return Failure(kAccessDenied, kFetchArgsText);
  }

  auto u = http::Parse(in.url);
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->Hostname().empty())
    return Failure(kAccessDenied, kFetchSchemeText);
  const std::string host = u->Hostname();
  if (IsBlockedHostName(host)) return Failure(kAccessDenied, kFetchPrivateText);

  std::string body;
  if (!in.body_base64.empty()) {
    auto decoded = base::Base64Decode(in.body_base64);
    if (!decoded) return Failure(kAccessDenied, kFetchBodyUnreadableText);
    if (decoded->size() > kMaxFetchRequestBody) return Failure(kTooLarge, kFetchBodyTooLargeText);
    body = std::move(*decoded);
  }

  http::ClientRequest req;
  req.method = in.method.empty() ? "GET" : in.method;
  if (!http::ValidHeaderName(req.method)) return Failure(kAccessDenied, kFetchRequestText);
  req.url = u->String();
  req.body = std::move(body);
  req.context = ctx;
  req.follow_redirects = false;
  req.on_caller_thread = true;
  req.connect_timeout = u->scheme == "https" ? kFetchConnectLimit + kFetchHandshakeLimit : kFetchConnectLimit;
  req.header_timeout = kFetchHeaderLimit;
  for (const auto& [name, value] : in.headers) {
    if (!http::ValidHeaderName(name) || !ValidValue(value)) return Failure(kAccessDenied, kFetchRequestText);
    std::string key = http::CanonicalHeaderKey(name);
    if (!OwnedByClient(key)) req.header.Set(key, value);
  }

  // A client of this fetch alone: nothing is shared with another fetch, and
  // its connection ends with it.
  http::ClientOptions opts;
  opts.use_environment_proxy = false;
  opts.dial_check = [](std::string_view ip, int) { return !IsBlockedIPText(ip); };
  if (!egress::ParseAddress(host)) {
    std::string port = u->Port().empty() ? (u->scheme == "https" ? "443" : "80") : u->Port();
    auto addrs = ReachableAddresses(ctx, host, port);
    if (!addrs) {
      if (addrs.error().Is(kPrivateCode)) return Failure(kAccessDenied, kFetchPrivateText);
      return Failure(kServiceFailed, std::string(kFetchFailedPrefix) + addrs.error().message());
    }
    opts.resolve = ResolveEntries(host, port, *addrs);
  }
  http::Client client(opts);
  auto resp = client.Do(req);
  if (!resp) {
    if (resp.error().Is(http::kRefusedAddress)) return Failure(kAccessDenied, kFetchPrivateText);
    return Failure(kServiceFailed, std::string(kFetchFailedPrefix) + resp.error().message());
  }
  if (IsRedirect(**resp)) return Failure(kAccessDenied, kFetchRedirectText);

  // The whole body on this thread, written straight into one string made
  // room for by the announced length (never more than the limit and the
  // byte that passes it).
  std::string got;
  if (auto read = (*resp)->ReadBodyInto(&got, kMaxFetchResponseBody); !read)
    return Failure(kServiceFailed, std::string(kFetchReadFailedPrefix) + read.error().message());
  if (got.size() > kMaxFetchResponseBody) return Failure(kTooLarge, kFetchAnswerTooLargeText);
  PowerReply ok;
  ok.ok = true;
  ok.value = ReplyValue(**resp, got, req.url);
  return ok;
}

}  // namespace fernwick::svcrun
