#include "core/program/script_fixes/fetch.h"

#include <fmt/format.h>

#include <chrono>

#include "core/apps/script_policy/references.h"
#include "core/trust/egress/egress.h"
#include "lib/base/strings.h"
#include "lib/http/client.h"
#include "lib/http/reader.h"

namespace fernwick::scriptfix {

namespace {

constexpr std::chrono::seconds kFetchWithin{10};

const http::Client& PublicClient() {
  static const http::Client client([] {
    http::ClientOptions o;
    o.dial_check = [](std::string_view ip, int) {
      auto a = egress::ParseAddress(ip);
      return a && egress::Dialable(*a);
    };
    return o;
  }());
  return client;
}

bool Redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

struct Answer {
  std::string bytes;
  std::string allow_origin;  // the first "Access-Control-Allow-Origin"
  bool other_host = false;   // a redirect led to a host other than the first
};

// next: whether a redirect to this address is followed.
base::Result<Answer> Fetch(const base::Context& ctx, std::string_view address, const std::string& origin,
                           bool send_empty_origin, const AllowTest& next) {
  const auto until = std::chrono::steady_clock::now() + kFetchWithin;
  const base::Context limited = base::WithDeadline(ctx, until);
  std::string url = base::TrimSpace(address);
  auto first = http::Parse(url);
  const std::string first_host = first ? base::ToLower(first->host) : std::string();
  bool other_host = false;
  for (int made = 0; made < kMaxScriptRequests; made++) {
    http::ClientRequest req;
    req.url = url;
    req.context = limited;
    req.timeout = std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                             until - std::chrono::steady_clock::now()));
    if (!origin.empty() || send_empty_origin) req.header.Set("Origin", origin);
    auto resp = PublicClient().Do(req);
    if (!resp) {
      limited.Cancel();
      return std::unexpected(resp.error());
    }
    if (Redirect((*resp)->status)) {
      auto from = http::Parse(url);
      auto to = from ? pageapps::ResolveAgainst(*from, (*resp)->header.Get("Location")) : std::nullopt;
      if (!to || !HTTPSScript(*to) || (next && !next(*to))) break;
      if (base::ToLower(to->host) != first_host) other_host = true;
      url = to->String();
      continue;
    }
    if ((*resp)->status != 200) {
      limited.Cancel();
      return base::Fail(fmt::format("scriptfix: status {}", (*resp)->status));
    }
    Answer out;
    out.other_host = other_host;
    if (auto values = (*resp)->header.Values("Access-Control-Allow-Origin"); !values.empty())
      out.allow_origin = values.front();
    http::LimitReader body((*resp)->body(), static_cast<int64_t>(kMaxScriptBytes));
    auto bytes = http::ReadAll(body);
    limited.Cancel();
    if (!bytes && bytes.error().Is(base::kTooLarge)) return base::Fail(std::string(kTooLarge));
    if (!bytes) return std::unexpected(bytes.error());
    out.bytes = std::move(*bytes);
    return out;
  }
  limited.Cancel();
  return base::Fail(std::string(kRedirectRefused));
}

}  // namespace

bool HTTPSScript(const http::URL& u) { return u.scheme == "https" && !u.host.empty() && !u.has_user; }

base::Result<std::string> FetchPinnedScript(const base::Context& ctx, std::string_view address,
                                            const std::string& origin, const AllowTest& allow) {
  Answer a = TRY(Fetch(ctx, address, origin, false, allow));
  return std::move(a.bytes);
}

base::Result<Fetched> FetchScript(const base::Context& ctx, std::string_view address, const std::string& origin) {
  Answer a = TRY(Fetch(ctx, address, origin, true, nullptr));
  Fetched f{.bytes = std::move(a.bytes)};
  f.cross_origin = a.allow_origin == "*" || (!origin.empty() && a.allow_origin == origin && !a.other_host);
  return f;
}

}  // namespace fernwick::scriptfix
