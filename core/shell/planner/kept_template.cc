#include "core/shell/planner/kept_template.h"

#include <fmt/format.h>

#include "lib/http/url.h"

namespace fernwick::appcore {
namespace {

constexpr std::string_view kStyle = R"(
:root{color-scheme:light dark;--bg:#f6f6f4;--fg:#1d1d1b;--muted:#6b6b66;--card:#fff;--line:#e2e2dc;--accent:#2f5fd0;--danger:#b3261e;--pill:#fdf0d5;--pill-fg:#7a4b00}
@media (prefers-color-scheme:dark){:root{--bg:#1c1c1e;--fg:#ececea;--muted:#a3a39e;--card:#2a2a2c;--line:#3a3a3c;--accent:#8fb0ff;--danger:#ff8a80;--pill:#4a3a14;--pill-fg:#ffd58a}}
body{margin:0;font:15px/1.5 system-ui,sans-serif;background:var(--bg);color:var(--fg)}
main{max-width:760px;margin:6vh auto;padding:0 1.25rem}
h1{font-size:1.4rem;margin:0 0 .5rem}h2{font-size:1.05rem;margin:0}
.lead,.meta,.path{color:var(--muted)}.path{font-family:ui-monospace,monospace;font-size:.85rem;word-break:break-all;margin:.2rem 0}
.card{background:var(--card);border:1px solid var(--line);border-radius:10px;padding:1rem 1.1rem;margin:1rem 0}
.pill{display:inline-block;background:var(--pill);color:var(--pill-fg);border-radius:999px;padding:0 .6rem;font-size:.8rem;margin-left:.4rem}
.status{border-left:3px solid var(--accent);padding-left:.7rem}
ul{list-style:none;padding:0;margin:.6rem 0}li{display:flex;gap:.8rem;align-items:center;flex-wrap:wrap;padding:.35rem 0;border-top:1px solid var(--line)}
li span{flex:1}form{display:inline;margin:0}
button{font:inherit;border:1px solid var(--line);background:var(--bg);color:var(--fg);border-radius:6px;padding:.2rem .7rem;cursor:pointer}
button.danger{background:var(--danger);border-color:var(--danger);color:#fff}
a{color:var(--accent)}a.danger{color:var(--danger)}.warn{color:var(--danger)}.actions{display:flex;gap:1rem;align-items:center;margin-top:1rem}
)";

// Text escaped for element content and quoted attribute values alike.
std::string Esc(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Copies(int64_t n) { return fmt::format("{} {}", n, n == 1 ? "recovered change" : "recovered changes"); }

std::string Hidden(std::string_view name, std::string_view value) {
  return fmt::format("<input type=\"hidden\" name=\"{}\" value=\"{}\">", Esc(name), Esc(value));
}

std::string Pill(bool missing, const std::string& status) {
  return missing ? " <span class=\"pill\">" + Esc(status) + "</span>" : "";
}

void List(std::string& out, const KeptView& v) {
  out += "<h1>Recovered changes</h1>\n<p class=\"lead\">Fernwick kept these copies before a change made outside a "
         "page removed data, or before you restored an earlier version. They stay on this computer until you "
         "delete them.</p>\n";
  if (v.count > 0) out += "<p class=\"meta\">" + Esc(Copies(v.count)) + " · " + Esc(v.total) + "</p>\n";
  if (!v.done.empty()) out += "<p class=\"status\" role=\"status\">" + Esc(v.done) + "</p>\n";
  if (v.documents.empty()) out += "<p>No recovered changes left.</p>\n";
  for (const KeptDocument& d : v.documents) {
    out += "<section class=\"card\">\n<h2>" + Esc(d.file) + Pill(d.missing, d.status) + "</h2>\n";
    out += "<p class=\"path\">" + Esc(d.path) + "</p>\n";
    out += "<p class=\"meta\">" + Esc(Copies(d.count)) + " · " + Esc(d.total) + "</p>\n<ul>\n";
    for (const KeptRow& row : d.rows) {
      out += "<li><span>" + Esc(row.when) + " · " + Esc(row.size) + "</span>";
      out += "<form method=\"post\" action=\"/recovered/action\">" + Hidden("csrf", v.csrf) +
             Hidden("action", "reveal") + Hidden("folder", row.folder) + Hidden("name", row.name) +
             "<button type=\"submit\">" + Esc(v.reveal_label) + "</button></form>";
      out += "<a class=\"danger\" href=\"" + Esc(row.confirm) + "\">Delete…</a></li>\n";
    }
    out += "</ul>\n<p><a class=\"danger\" href=\"" +
           Esc("/recovered/confirm?folder=" + http::QueryEscape(d.folder) + "&all=1") + "\">" +
           Esc(d.count == 1 ? std::string("Delete this recovered change…")
                            : fmt::format("Delete all {} recovered changes…", d.count)) +
           "</a></p>\n</section>\n";
  }
}

void Confirm(std::string& out, const KeptView& v) {
  const bool many = v.all && v.count > 1;
  out += "<h1>" + Esc(many ? fmt::format("Delete all {} recovered changes?", v.count)
                           : std::string("Delete this recovered change?")) +
         "</h1>\n";
  out += "<section class=\"card\">\n<h2>" + Esc(v.file) + Pill(v.missing, v.status) + "</h2>\n";
  out += "<p class=\"path\">" + Esc(v.path) + "</p>\n<p class=\"meta\">";
  out += v.all ? Esc(Copies(v.count)) + " · " + Esc(v.total) : Esc(v.when) + " · " + Esc(v.size);
  out += "</p>\n</section>\n<p class=\"warn\">";
  out += v.all ? "Once you delete these recovered changes, the edits saved inside them cannot be brought back. "
                 "Earlier versions in this HTML file's history stay untouched."
               : "Once you delete this recovered change, the edits saved inside it cannot be brought back. Earlier "
                 "versions in this HTML file's history stay untouched.";
  out += "</p>\n<form method=\"post\" action=\"/recovered/action\">" + Hidden("csrf", v.csrf) +
         Hidden("action", v.all ? "delete-all" : "delete") + Hidden("folder", v.folder);
  if (v.all) {
    for (const std::string& n : v.names) out += Hidden("name", n);
  } else {
    out += Hidden("name", v.name);
  }
  out += "\n<div class=\"actions\"><button class=\"danger\" type=\"submit\">" +
         Esc(many ? fmt::format("Delete all {} recovered changes", v.count) : std::string("Delete")) +
         "</button><a href=\"/recovered\">Cancel</a></div>\n</form>\n";
}

}  // namespace

std::string RenderKeptPage(const KeptView& v) {
  std::string out =
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Recovered changes · Fernwick</title>\n<style nonce=\"" +
      Esc(v.nonce) + "\">" + std::string(kStyle) + "</style>\n</head>\n<body>\n<main>\n";
  if (!v.signed_in) {
    out += "<h1>Recovered changes</h1>\n<p>This link has expired. Open Recovered changes again from the Fernwick "
           "menu.</p>\n";
  } else if (v.confirm) {
    Confirm(out, v);
  } else {
    List(out, v);
  }
  out += "</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace fernwick::appcore
