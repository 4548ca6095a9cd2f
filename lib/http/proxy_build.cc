#include "lib/http/proxy_build.h"

#include "lib/http/plain_client.h"
#include "lib/http/url.h"

namespace http {
namespace {

// Copies fields that are not hop-by-hop, nor named in the Connection field.
void CopyEndToEnd(const Header& from, Header& to) {
  std::vector<std::string> named;
  for (const auto& v : from.Values("Connection")) {
    std::string_view rest = v;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view tok = rest.substr(0, comma);
      while (!tok.empty() && tok.front() == ' ') tok.remove_prefix(1);
      while (!tok.empty() && tok.back() == ' ') tok.remove_suffix(1);
      if (!tok.empty()) named.emplace_back(tok);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  for (const auto& [k, v] : from.fields()) {
    if (IsHopByHop(k)) continue;
    bool skip = false;
    for (const auto& n : named) skip |= EqualFold(n, k);
    if (!skip) to.Add(k, v);
  }
}

}  // namespace

base::Result<Handler> BuildProxy(ProxyOptions opts, GeneralSend general) {
  if (!general) opts.same_thread = true;
  URL target = TRY(Parse(opts.target));
  if (target.scheme != "http" || target.host.empty())
    return base::Fail(fmt::format("http: proxy target {} is not an http address", opts.target), base::kInvalid);
  std::string base = fmt::format("http://{}{}", target.host, target.EscapedPath());
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto plain = std::make_shared<PlainClient>();
  auto shared = std::make_shared<ProxyOptions>(std::move(opts));
  return Handler([general = std::move(general), plain, shared, base](ResponseWriter& w, Request& r) {
    ClientRequest out;
    out.method = r.method;
    out.url = base + r.raw_path();
    if (!r.url.raw_query.empty()) out.url += "?" + r.url.raw_query;
    CopyEndToEnd(r.header, out.header);
    out.header.Set("Host", r.host);
    if (shared->forwarding_headers) {
      std::string ip = r.remote_addr.substr(0, r.remote_addr.rfind(':'));
      if (ip.size() > 1 && ip.front() == '[') ip = ip.substr(1, ip.size() - 2);
      std::string prior = r.header.Get("X-Forwarded-For");
      out.header.Set("X-Forwarded-For", prior.empty() ? ip : prior + ", " + ip);
      out.header.Set("X-Forwarded-Host", r.host);
      out.header.Set("X-Forwarded-Proto", "http");
    } else {
      for (std::string_view f : {"Forwarded", "X-Forwarded-For", "X-Forwarded-Host", "X-Forwarded-Proto"})
        out.header.Del(f);
    }
    if (r.content_length != 0) {
      out.body_reader = &r.body();
      out.content_length = r.content_length;
    }
    out.context = r.context();
    if (shared->rewrite) shared->rewrite(out, r);
    auto fail = [&](const base::Error& e) {
      if (shared->log) shared->log(fmt::format("http: proxy {}: {}", out.url, e.message()));
      if (shared->error) return shared->error(w, r, e);
      ErrorStatus(w, 502);
    };
    // Copies the answer (after the modifier) and streams its body.
    auto relay = [&](int status, Header& header, Reader& body) {
      if (shared->modify) {
        if (auto st = shared->modify(status, header, r); !st) return fail(st.error());
      }
      if (shared->takes_body && shared->replace_body && shared->takes_body(status, header, r)) {
        // Sized by the declared length, but never past the limit.
        LimitReader limited(body, shared->max_answer_body);
        auto whole = ReadAll(limited);
        if (!whole) return fail(whole.error());
        auto replaced = shared->replace_body(std::move(*whole), header, r);
        if (!replaced) return fail(replaced.error());
        header.Set("Content-Length", std::to_string(replaced->size()));
        CopyEndToEnd(header, w.header());
        w.WriteHeader(status);
        (void)w.Write(*replaced);
        return;
      }
      CopyEndToEnd(header, w.header());
      w.WriteHeader(status);
      // The header goes out at once: a stream may be quiet for a while.
      if (!w.Flush()) return;
      char buf[32768];
      for (;;) {
        auto n = body.Read(buf, sizeof buf);
        if (!n || *n == 0) break;
        if (!w.Write(std::string_view(buf, *n)) || !w.Flush()) break;
      }
    };
    if (!shared->same_thread) return general(out, relay, fail);
    auto url = Parse(out.url);
    if (!url || url->scheme != "http") return fail(base::Error("http: proxy: not an http address: " + out.url));
    PlainRequest pr;
    pr.method = out.method;
    pr.address = url->Hostname();
    pr.port = std::atoi(url->Port().c_str());
    pr.target = url->EscapedPath().empty() ? "/" : url->EscapedPath();
    if (!url->raw_query.empty()) pr.target += "?" + url->raw_query;
    pr.header = out.header;
    pr.context = out.context;
    std::string body;
    if (out.body_reader) {
      LimitReader limited(*out.body_reader, shared->max_body);
      auto all = ReadAll(limited);
      if (!all) {
        if (all.error().Is(base::kTooLarge)) return ErrorStatus(w, 413);
        return fail(all.error());
      }
      body = std::move(*all);
    }
    pr.header.Del("Content-Length");  // the plain client sends the body's own
    pr.header.Del("Transfer-Encoding");
    pr.body = body;
    auto resp = plain->Do(pr);
    if (!resp) return fail(resp.error());
    relay((*resp)->status, (*resp)->header, (*resp)->body());
  });
}

base::Result<Handler> LoopbackProxy(ProxyOptions opts) { return BuildProxy(std::move(opts), nullptr); }

}  // namespace http
