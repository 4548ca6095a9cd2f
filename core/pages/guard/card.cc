#include "core/pages/guard/card.h"

#include <fmt/format.h>

#include "core/shared/html_edits/start_tag.h"
#include "lib/json/writer.h"

namespace fernwick::server::guard_link {

namespace {

constexpr std::string_view kTryAgain = "That did not work. Try again.";

constexpr std::string_view kOuterStyle =
    "position:fixed;top:16px;right:16px;z-index:2147483647;width:min(330px, calc(100vw - 32px));"
    "font:13px/1.4 -apple-system, system-ui, sans-serif";
constexpr std::string_view kCardStyle =
    "display:flex;flex-wrap:wrap;align-items:center;justify-content:flex-end;gap:8px;padding:12px 14px;"
    "background:#f6ead0;color:#3b2f17;border:1px solid #e2cf9f;border-radius:8px;"
    "box-shadow:0 6px 20px rgba(59,47,23,.18)";
constexpr std::string_view kChoiceStyle =
    "padding:5px 12px;border:none;border-radius:6px;background:#2f6fde;color:#f7f9fc;font:inherit;cursor:pointer";
constexpr std::string_view kDismissStyle =
    "padding:5px 9px;border:none;border-radius:6px;background:transparent;color:inherit;font:inherit;"
    "cursor:pointer";

// The card's script; {id} is the event id as a JSON string literal.
constexpr std::string_view kScript = R"(<script>(function(){
var bar=document.currentScript.parentElement,id={id},msg=bar.querySelector("[data-guard-message]"),busy=false;
function fail(t){busy=false;msg.textContent=t||"{again}";}
bar.addEventListener("click",function(e){
var b=e.target&&e.target.closest?e.target.closest("button"):null;
if(!b||!bar.contains(b))return;
var choice=b.getAttribute("data-choice");
if(!choice||busy)return;
busy=true;msg.textContent="";
var token=document.documentElement.getAttribute("savetoken")||"";
fetch("/_/data-loss/"+encodeURIComponent(token),{method:"POST",headers:{"Content-Type":"application/json"},
body:JSON.stringify({id:id,choice:choice})}).then(function(r){
return r.json().catch(function(){return null;});
}).then(function(a){
if(a&&a.ok===true){busy=false;location.reload();return;}
fail(a&&typeof a.error==="string"?a.error:"");
},function(){fail("");});
});
})();</script>)";

void Button(std::string* out, std::string_view choice, std::string_view label) {
  const bool dismiss = choice == "dismiss";
  fmt::format_to(std::back_inserter(*out), R"(<button type="button" data-choice="{}" style="{}">{}</button>)", choice,
                 dismiss ? kDismissStyle : kChoiceStyle, label);
}

}  // namespace

std::string GuardPlural(int64_t count, std::string_view word) {
  return count == 1 ? fmt::format("{} {}", count, word) : fmt::format("{} {}s", count, word);
}

std::string GuardTypedLabel(std::string_view path) {
  if (size_t dot = path.rfind('.'); dot != std::string_view::npos) path = path.substr(dot + 1);
  if (size_t bracket = path.find('['); bracket != std::string_view::npos) path = path.substr(0, bracket);
  std::string out(path);
  for (char& c : out)
    if (c == '_' || c == '-') c = ' ';
  return out;
}

std::string GuardTypedText(const std::vector<dataguard::TypedRow>& rows) {
  std::string out;
  const size_t shown = std::min<size_t>(rows.size(), 3);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) out += "; ";
    out += GuardTypedLabel(rows[i].Path) + ": \"" + rows[i].Yours + "\"";
  }
  if (rows.size() > 3) out += fmt::format(" and {} more", rows.size() - 3);
  return out;
}

std::string GuardSummaryText(const dataguard::ClientEvent& event) {
  const dataguard::LossSummary& s = event.Summary;
  std::string out = s.Provenance == "external" ? "A change from outside this page" : "A save from this page";
  if (s.RemovedItems > 0) out += " removed " + GuardPlural(s.RemovedItems, "item");
  else if (s.DestroyedAtoms > 0) out += " erased " + GuardPlural(s.DestroyedAtoms, "value");
  else out += " changed saved data";
  out += ".";
  if (!s.Paths.empty()) {
    out += " Lost: ";
    for (size_t i = 0; i < s.Paths.size(); ++i) out += (i ? ", " : "") + s.Paths[i];
    out += ".";
  }
  return out;
}

std::pair<std::string, std::string> GuardCardText(const dataguard::ClientEvent& event) {
  const std::string& reason = event.Reason;
  if (reason == "recent")
    return {"A change from outside this page removed something you typed", GuardTypedText(event.Typed)};
  if (reason == "emptied") return {"A change from outside this page emptied this page's data", GuardSummaryText(event)};
  if (reason == "all-typed")
    return {"A change from outside this page removed everything you typed", GuardTypedText(event.Typed)};
  if (reason == "unreadable")
    return {"A change from outside this page left its data unreadable", GuardSummaryText(event)};
  return {"Some saved data was removed", GuardSummaryText(event)};
}

std::string GuardBarHTML(const dataguard::ClientEvent& event) {
  auto [title, detail] = GuardCardText(event);
  std::string out;
  fmt::format_to(std::back_inserter(out), R"(<div wisp="no-save no-snapshot no-watch" data-fernwick-guard style="{}">)",
                 kOuterStyle);
  fmt::format_to(std::back_inserter(out), R"(<div style="{}"><span style="flex:1 1 100%"><strong>{}</strong> {}</span>)",
                 kCardStyle, htmlutil::EscapeValue(title), htmlutil::EscapeValue(detail));
  out += R"(<span data-guard-message style="color:#8a2a12"></span>)";
  if (!event.Reason.empty()) {
    if (event.CanPutBack) Button(&out, "put-back", "Put it back");
    if (event.CanRevert) Button(&out, "revert", "Undo the change");
    Button(&out, "dismiss", "Keep the change");
  } else {
    if (event.Restorable) Button(&out, "restore", "Restore");
    if (event.CanRevert) Button(&out, "revert", "Undo the change");
    Button(&out, "dismiss", "Keep as is");
  }
  out += "</div>";
  // The id inside a script: "<", ">" and "&" escaped so it cannot end the element.
  std::string id = json::Write(json::Value(event.ID), json::GoOptions()).value_or("\"\"");
  std::string script(kScript);
  script.replace(script.find("{id}"), 4, id);
  script.replace(script.find("{again}"), 7, kTryAgain);
  out += script;
  out += "</div>";
  return out;
}

}  // namespace fernwick::server::guard_link
