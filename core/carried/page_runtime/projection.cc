#include "core/carried/page_runtime/projection.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/carried/page_runtime/page_scan.h"
#include "lib/base/needles.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/http/url.h"

namespace fernwick::wispruntime {
namespace {

constexpr std::string_view kMapStart =
    R"(<script type="application/json" id="wisp-runtime-map" wisp="no-save no-watch no-snapshot">)";
constexpr std::string_view kMapEnd = "</script>";

// A JSON string: quote and backslash escaped, the short escapes for \b \t \n
// \f \r, \u00XX for other control characters, invalid bytes as U+FFFD, and
// "<" as \u003c so the block can never hold an end tag.
void AppendJSONString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    base::DecodedRune r = base::DecodeRune(s.substr(i));
    if (r.rune == base::kRuneError && r.size == 1) {
      out += "\xEF\xBF\xBD";
      i += 1;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '<': out += "\\u003c"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.append(s.substr(i, r.size));
        }
    }
    i += r.size;
  }
  out.push_back('"');
}

const base::NeedleSet& LocalMarkerSet() {
  static const base::NeedleSet set([] {
    std::vector<base::Needle> needles;
    for (std::string_view m : kLocalMarkers) needles.push_back({m, true});
    return needles;
  }());
  return set;
}

}  // namespace

std::string MapBlock(std::string_view version, const std::vector<Mapping>& mappings) {
  std::string json = R"({"schema":1,"version":)";
  AppendJSONString(json, version);
  json += R"(,"entries":[)";
  for (size_t i = 0; i < mappings.size(); i++) {
    if (i > 0) json.push_back(',');
    json += R"({"original":)";
    AppendJSONString(json, mappings[i].original);
    json += R"(,"local":)";
    AppendJSONString(json, mappings[i].local);
    if (mappings[i].deferred) json += R"(,"deferred":true)";
    if (mappings[i].inlined) json += R"(,"inlined":true)";
    json.push_back('}');
  }
  json += "]}";
  return std::string(kMapStart) + json + std::string(kMapEnd);
}

namespace {

// Whether a local address can stand in a Link header as it is.
bool HeaderSafe(std::string_view url) {
  if (url.empty() || url.front() != '/') return false;
  return std::all_of(url.begin(), url.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._~%-").find(c) != std::string_view::npos;
  });
}

// One Link header entry that fetches url the way a script tag of kind
// fetch will ask for it, or nothing.
std::optional<std::string> PreloadEntry(FetchKind fetch, const std::string& url) {
  if (!HeaderSafe(url)) return std::nullopt;
  if (fetch == FetchKind::kClassicScript) return "<" + url + ">; rel=preload; as=script";
  if (fetch == FetchKind::kModuleScript) return "<" + url + ">; rel=modulepreload";
  return std::nullopt;
}

// The runtime's own start scripts: deferring them changes nothing a page
// can see but when the parser goes on (the runtime starts on the parsed page).
bool RuntimeStart(const Resolution& r) { return r.path == "wisp.js" || r.path == "wisp.standalone.js"; }

// Where what serving adds may stand, and where canonicalisation looks for
// its end: white space, "/" or ">" next.
bool EndsAttribute(char c) { return std::string_view(" \t\n\f\r/>").find(c) != std::string_view::npos; }

// Whether serving may add defer to this script tag: a classic script of the
// runtime's start without async, defer or blocking, its src value closed and
// followed by the end of the attribute, and its local address one the map
// records exactly (valid UTF-8), so that canonicalisation finds it.
bool Deferrable(const Candidate& c, const Resolution& r, std::string_view page) {
  if (!c.script || c.fetch != FetchKind::kClassicScript || c.scheduled || !RuntimeStart(r)) return false;
  if (!base::ValidUTF8(r.local_url)) return false;
  if (c.after >= page.size() || !EndsAttribute(page[c.after])) return false;
  if (c.quote == 0) return c.after == c.end;
  return c.after == c.end + 1 && page[c.end] == c.quote;
}

// What serving adds after the src value: the parser goes on past the script,
// and the page is not drawn before it has run (so the first frame's layout
// never comes between the parsed page and the runtime's start).
constexpr std::string_view kDeferAttr = R"( defer blocking="render")";
// The same as a document writes it back.
constexpr std::string_view kDeferWritten = R"( defer="" blocking="render")";
// What serving adds after the src value of a script whose text it put into
// the ready script: the browser neither fetches nor runs the script (it
// supports modules), and keeps it marked as started.
constexpr std::string_view kInlinedAttr = " nomodule";
constexpr std::string_view kInlinedWritten = R"( nomodule="")";

// How many bytes of what serving added stand at page[at], in either
// spelling (as added, as written back), followed by the end of the
// attribute; 0 when they do not.
size_t AddedAt(std::string_view page, size_t at, std::string_view added, std::string_view written) {
  std::string_view rest = page.substr(std::min(at, page.size()));
  for (std::string_view form : {added, written}) {
    if (!rest.starts_with(form)) continue;
    if (rest.size() == form.size() || EndsAttribute(rest[form.size()])) return form.size();
  }
  return 0;
}

// The ready script with text (the runtime's start script) run after its own.
std::string ReadyScriptWith(std::string_view text) {
  constexpr std::string_view kEnd = "</script>";
  std::string out(kReadyStub.substr(0, kReadyStub.size() - kEnd.size()));
  out.reserve(out.size() + 1 + text.size() + kEnd.size());
  out += '\n';
  out.append(text);
  out.append(kEnd);
  return out;
}

// Whether script text may stand at page[at]: no svg or math element began
// before it, inside which a script's text would be read as markup.
bool OutsideForeignContent(std::string_view page, size_t at) {
  static const base::NeedleSet foreign({{"<svg", true}, {"<math", true}});
  return foreign.Find(page.substr(0, std::min(at, page.size()))) == 0;
}

}  // namespace

Projection ProjectRuntimeHTML(std::string_view page, const Options& o) {
  Projection out;
  if (!MayProject(page, o)) {
    out.text = std::string(page);
    return out;
  }
  ScanResult scan = Scan(page);
  struct Resolved {
    const Candidate* candidate;
    Resolution resolution;
  };
  std::vector<Resolved> resolved;
  std::vector<std::string> versions;
  bool unavailable = false, path_missing = false;
  for (const Candidate& c : scan.candidates) {
    auto r = ResolveRuntimeURL(c.value, o);
    if (!r) {
      auto p = ParseRuntimeURL(c.value, o);
      if (p && p->kind != URLKind::kLocal) path_missing = true;
      continue;
    }
    if (std::find(versions.begin(), versions.end(), r->version) == versions.end()) versions.push_back(r->version);
    if (!r->available) unavailable = true;
    resolved.push_back({&c, std::move(*r)});
  }
  std::string_view reason;
  if (unavailable) reason = kReleaseMissing;
  else if (path_missing) reason = kPathMissing;
  else if (versions.size() > 1) reason = kMixedVersions;
  if (!reason.empty()) {
    std::sort(versions.begin(), versions.end());
    out.text = std::string(page);
    out.unavailable = Unavailable{std::string(reason), std::move(versions)};
    return out;
  }
  if (resolved.empty()) {
    out.text = std::string(page);
    return out;
  }
  // The local addresses whose every script serving may defer.
  std::unordered_set<std::string> deferred;
  // A policy of the page's own may refuse the inline ready script, which
  // page scripts after the runtime's tag would then miss.
  if (o.defer_runtime && !o.omit_map && !scan.policy_meta) {
    std::unordered_set<std::string> refused;
    for (const Resolved& r : resolved) {
      const Candidate& c = *r.candidate;
      if (c.script) (Deferrable(c, r.resolution, page) ? deferred : refused).insert(r.resolution.local_url);
    }
    for (const std::string& u : refused) deferred.erase(u);
  }
  // The one deferrable script's text, when it may stand in the page.
  std::string inline_url;
  std::string_view inline_text;
  if (deferred.size() == 1 && o.assets != nullptr && OutsideForeignContent(page, resolved.front().candidate->tag_begin)) {
    for (const Resolved& r : resolved) {
      if (!deferred.contains(r.resolution.local_url)) continue;
      auto bytes = o.assets->ScriptText(r.resolution.version + "/" + r.resolution.path);
      if (bytes) {
        inline_url = r.resolution.local_url;
        inline_text = *bytes;
      }
      break;
    }
  }
  std::vector<Splice> splices;
  std::vector<std::string> preloads;
  for (const Resolved& r : resolved) {
    const Candidate& c = *r.candidate;
    const bool inlined = !inline_url.empty() && r.resolution.local_url == inline_url;
    const bool defer = !inlined && deferred.contains(r.resolution.local_url);
    if ((defer || inlined) && c.script) {
      // Before an attribute that begins with "=" (which the attribute
      // added bare would take as its value) it is added as written back.
      const std::string_view rest = page.substr(std::min(c.after, page.size()));
      const size_t next = rest.find_first_not_of(" \t\n\f\r");
      const bool valued = next != std::string_view::npos && rest[next] == '=';
      splices.push_back({c.after, c.after,
                         std::string(inlined ? (valued ? kInlinedWritten : kInlinedAttr)
                                             : (valued ? kDeferWritten : kDeferAttr))});
    }
    splices.push_back({c.begin, c.end, Respelled(c.raw, c.value, r.resolution.local_url, c.quote)});
    out.mappings.push_back({c.value, r.resolution.local_url, defer, inlined});
    if (inlined) continue;  // nothing to fetch
    auto entry = PreloadEntry(c.fetch, r.resolution.local_url);
    if (entry && preloads.size() < kMaxPreloads && std::find(preloads.begin(), preloads.end(), *entry) == preloads.end())
      preloads.push_back(std::move(*entry));
  }
  out.preload = base::Join(preloads, ", ");
  if (!o.omit_map) {
    size_t at = resolved.front().candidate->tag_begin;
    // At one place the later splice lands first: the block, then the stub.
    if (!deferred.empty())
      splices.push_back({at, at, inline_url.empty() ? std::string(kReadyStub) : ReadyScriptWith(inline_text)});
    splices.push_back({at, at, MapBlock(versions.front(), out.mappings)});
  }
  out.text = ApplySplices(page, std::move(splices));
  return out;
}

bool MayProject(std::string_view page, const Options& o, bool without_words) {
  std::vector<std::string> hosts;
  if (o.releases) {
    if (auto sel = o.releases->find(o.selected); sel != o.releases->end()) {
      for (const auto& [address, target] : sel->second.aliases) {
        auto u = http::Parse(address);
        if (!u) continue;
        std::string host = base::ToLower(u->Hostname());
        if (!host.empty()) hosts.push_back(std::move(host));
      }
    }
  }
  static_assert(kProjectionWords[0] == "wispjs" && kProjectionWords[1] == "&#");
  std::vector<base::Needle> needles;
  if (!without_words) needles = {{kProjectionWords[0], true}, {kHostedHost, true}, {kProjectionWords[1], false}};
  if (without_words && hosts.empty()) return false;
  for (const std::string& h : hosts) {
    if (needles.size() == 64) return true;  // too many to look for: assume one is there
    needles.push_back({h, true});
  }
  return base::NeedleSet(std::move(needles)).Find(page) != 0;
}

bool MayHoldLocalAddresses(std::string_view page) { return LocalMarkerSet().Find(page) != 0; }

Canonical CanonicalizeRuntimeHTML(std::string_view page, const Releases* releases, std::string_view page_url) {
  Canonical out;
  if (!MayHoldLocalAddresses(page)) {
    out.text = std::string(page);
    return out;
  }
  ScanResult scan = Scan(page);
  std::optional<Descriptor> descriptor;
  std::vector<Splice> splices;
  for (size_t i = 0; i < scan.blocks.size(); i++) {
    const DescriptorSpan& b = scan.blocks[i];
    if (i == 0) descriptor = ParseDescriptor(page.substr(b.start_tag_end, b.end_tag_begin - b.start_tag_end));
    splices.push_back({b.start_tag_begin, b.end_tag_end, ""});
  }
  for (const DescriptorSpan& b : scan.stubs) splices.push_back({b.start_tag_begin, b.end_tag_end, ""});
  out.found_map = !scan.blocks.empty();
  // The local addresses whose scripts serving deferred, and put inline.
  std::unordered_set<std::string> deferred, inlined;
  if (descriptor) {
    for (const json::Object& e : descriptor->entries) {
      const json::Value* local = e.Find("local");
      if (!local || !local->IsString()) continue;
      for (auto [name, set] : {std::pair{"deferred", &deferred}, std::pair{"inlined", &inlined}}) {
        const json::Value* flag = e.Find(name);
        if (flag && flag->IsBool() && flag->bool_value()) set->insert(local->string());
      }
    }
  }
  Options parse_options;
  parse_options.page_url = std::string(page_url);
  for (const Candidate& c : scan.candidates) {
    // An address inside a removed block goes with the block.
    bool removed = std::any_of(scan.blocks.begin(), scan.blocks.end(), [&](const DescriptorSpan& b) {
      return c.begin < b.end_tag_end && c.end > b.start_tag_begin;
    });
    if (removed) continue;
    auto p = ParseRuntimeURL(c.value, parse_options);
    if (!p || p->kind != URLKind::kLocal) continue;
    size_t added = 0;
    if (c.script && deferred.contains(c.value)) added = AddedAt(page, c.after, kDeferAttr, kDeferWritten);
    else if (c.script && inlined.contains(c.value)) added = AddedAt(page, c.after, kInlinedAttr, kInlinedWritten);
    if (added > 0) splices.push_back({c.after, c.after + added, ""});
    std::string hosted = CanonicalizeRuntimeURL(c.value, descriptor ? &*descriptor : nullptr, releases, page_url);
    if (hosted == c.value) continue;
    splices.push_back({c.begin, c.end, Respelled(c.raw, c.value, hosted, c.quote)});
    out.rewritten++;
  }
  out.text = ApplySplices(page, std::move(splices));
  return out;
}

}  // namespace fernwick::wispruntime
