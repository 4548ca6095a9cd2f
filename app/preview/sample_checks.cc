#include "app/preview/sample_checks.h"

#include <variant>

#include "app/controls/sheet_rules.h"
#include "app/controls/unicode_text.h"
#include "app/preview/sample_reducer.h"
#include "app/strings/sheets.h"

namespace fernwick::app::preview {

using A = hostwire::HostAction;
using hostwire::CheckResult;
using hostwire::HostCheckAnswer;
using hostwire::HostRefusal;
using hostwire::HostWarning;
using model::Folder;
using model::HostSnapshot;

namespace {

std::string Address(std::string_view name) {
  return controls::LowerCase(name) + std::string(SampleReducer::addressSuffix);
}

bool IsLocal(const Folder& f) { return std::holds_alternative<model::FolderOrigin::Local>(f.origin.value); }

CheckResult CheckServed(const A::setServed& a, const HostSnapshot& s) {
  if (!a.on) return HostCheckAnswer{};
  const std::string start = controls::ServeRules::startName(a.folderID, s);
  return HostCheckAnswer{.address = Address(start), .name = start};
}

CheckResult CheckTrust(const A::trustFolder& a, const HostSnapshot& s) {
  HostCheckAnswer out{.name = a.name, .path = a.path};
  if (controls::TrustRules::isMainFolder(a.path)) out.warnings.push_back({.code = "personal-folder"});
  std::vector<std::string> inside;
  bool same = false;
  for (const Folder& f : s.folders) {
    if (f.path == a.path) same = true;
    if (IsLocal(f) && controls::IsInside(f.path, a.path)) inside.push_back(f.name);
  }
  if (!inside.empty()) out.warnings.push_back({.code = "contains-trusted", .names = std::move(inside)});
  if (!same) {
    if (std::optional<std::string> parent = SampleReducer::nearestParent(a.path, s)) {
      std::optional<Folder> p = s.folder(*parent);
      if (p && !p->served) {
        out.warnings.push_back({.code = std::string(controls::TrustRules::insideTrusted), .names = {p->name}});
      }
    }
  }
  return out;
}

HostRefusal Refusal(std::string code, std::string text, std::string field) {
  return {.code = std::move(code), .text = std::move(text), .retryable = false, .field = std::move(field)};
}

CheckResult CheckServe(const A::serveFolder& a, const HostSnapshot& s) {
  if (std::optional<std::string> problem = controls::ServeRules::pathProblem(a.path, std::nullopt, s)) {
    return Refusal("path", std::move(*problem), "path");
  }
  const std::string chosen = a.name.empty() ? controls::ServeRules::defaultName(a.path) : a.name;
  const std::string lower = controls::LowerCase(chosen);
  if (!lower.empty()) {
    for (const Folder& f : s.folders) {
      if (f.served && controls::ServeRules::addressName(f.address) == lower) {
        return Refusal("name-taken", strings::Sheets::taken(chosen), "name");
      }
    }
  }
  const bool dropbox = a.path.find("/Dropbox/") != std::string::npos || a.path.ends_with("/Dropbox");
  return HostCheckAnswer{
      .address = Address(chosen), .name = chosen, .path = a.path, .sharedService = dropbox ? "Dropbox" : ""};
}

}  // namespace

CheckResult SampleCheck(const A& action, const HostSnapshot& current) {
  if (const auto* a = std::get_if<A::setServed>(&action.value)) return CheckServed(*a, current);
  if (const auto* a = std::get_if<A::trustFolder>(&action.value)) return CheckTrust(*a, current);
  if (const auto* a = std::get_if<A::serveFolder>(&action.value)) return CheckServe(*a, current);
  return HostCheckAnswer{};
}

}  // namespace fernwick::app::preview
