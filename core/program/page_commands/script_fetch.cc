#include "core/program/page_commands/script_fetch.h"

#include <fmt/format.h>

#include <chrono>

#include "core/apps/script_policy/references.h"
#include "core/trust/egress/egress.h"
#include "lib/base/strings.h"
#include "lib/http/client.h"
#include "lib/http/reader.h"
#include "lib/http/url.h"

namespace fernwick::pagecmd {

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

}  // namespace

base::Result<std::string> FetchScript(const base::Context& ctx, const std::string& address, const std::string& origin) {
  const auto until = std::chrono::steady_clock::now() + kFetchWithin;
  const base::Context limited = base::WithDeadline(ctx, until);
  std::string url(base::TrimSpace(address));
  for (int made = 0; made < kMaxScriptRequests; made++) {
    http::ClientRequest req;
    req.url = url;
    req.context = limited;
    req.timeout = std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                             until - std::chrono::steady_clock::now()));
    if (!origin.empty()) req.header.Set("Origin", origin);
    auto resp = PublicClient().Do(req);
    if (!resp) {
      limited.Cancel();
      return std::unexpected(resp.error());
    }
    if (Redirect((*resp)->status)) {
      auto from = http::Parse(url);
      auto next = from ? pageapps::ResolveAgainst(*from, (*resp)->header.Get("Location")) : std::nullopt;
      if (!next || next->scheme != "https" || next->host.empty() || next->has_user) break;
      url = next->String();
      continue;
    }
    if ((*resp)->status != 200) {
      limited.Cancel();
      return base::Fail(fmt::format("pagecmd: status {}", (*resp)->status));
    }
    http::LimitReader body((*resp)->body(), static_cast<int64_t>(kMaxScriptBytes));
    auto bytes = http::ReadAll(body);
    limited.Cancel();
    if (!bytes && bytes.error().Is(base::kTooLarge)) return base::Fail("pagecmd: script too large");
    return bytes;
  }
  limited.Cancel();
  return base::Fail("pagecmd: redirect refused");
}

}  // namespace fernwick::pagecmd
