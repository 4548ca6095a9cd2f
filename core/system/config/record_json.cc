#include "core/system/config/record_json.h"

#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::config {

namespace {

json::Value StringList(const std::vector<std::string>& list) {
  json::Array a;
  a.reserve(list.size());
  for (const auto& s : list) a.emplace_back(s);
  return json::Value(std::move(a));
}

json::Value IntList(const std::vector<int64_t>& list) {
  json::Array a;
  a.reserve(list.size());
  for (int64_t n : list) a.emplace_back(static_cast<long long>(n));
  return json::Value(std::move(a));
}

json::Value StringMap(const std::map<std::string, std::string>& m) {
  json::Object o;
  o.Reserve(m.size());
  for (const auto& [k, v] : m) o.Set(k, json::Value(v));
  return json::Value(std::move(o));
}

// Sets key to v only when `set` holds: the "left out when unset" rule.
void SetIf(json::Object& o, bool set, std::string_view key, json::Value v) {
  if (set) o.Set(std::string(key), std::move(v));
}

json::Value I(int64_t n) { return json::Value(static_cast<long long>(n)); }

// How an unset time is written (and read back as unset).
constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

// True when s is an RFC 3339 time of years 0000-9999 with valid fields:
// "YYYY-MM-DDTHH:MM:SS", an optional fraction of 1-9 digits, then "Z" or
// "+hh:mm"/"-hh:mm".
bool ValidTimeText(std::string_view s) {
  auto num = [&](size_t at, size_t n, int* out) {
    if (at + n > s.size()) return false;
    int v = 0;
    for (size_t i = at; i < at + n; i++) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!num(0, 4, &year) || s.size() < 20 || s[4] != '-' || !num(5, 2, &month) || s[7] != '-' ||
      !num(8, 2, &day) || s[10] != 'T' || !num(11, 2, &hour) || s[13] != ':' || !num(14, 2, &minute) ||
      s[16] != ':' || !num(17, 2, &second)) {
    return false;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && !leap && day > 28)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  size_t i = 19;
  if (s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    if (i == start || i - start > 9) return false;
  }
  if (i < s.size() && s[i] == 'Z') return i + 1 == s.size();
  int oh, om;
  return i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && num(i + 1, 2, &oh) && s[i + 3] == ':' &&
         num(i + 4, 2, &om) && oh < 24 && om < 60;
}

json::Value ToJson(const TrustedFolder& t) {
  json::Object o;
  SetIf(o, !t.ID.empty(), "id", t.ID);
  o.Set("path", t.Path);
  SetIf(o, !t.Identity.empty(), "identity", t.Identity);
  SetIf(o, t.OwnAddress, "ownAddress", true);
  return json::Value(std::move(o));
}

json::Value ToJson(const ServedFolder& s) {
  json::Object o;
  o.Set("id", s.ID);
  o.Set("name", s.Name);
  o.Set("path", s.Path);
  SetIf(o, !s.Identity.empty(), "identity", s.Identity);
  o.Set("serving", s.Serving);
  return json::Value(std::move(o));
}

json::Value ToJson(const HelperProgram& p) {
  json::Object o;
  o.Set("id", p.ID);
  o.Set("name", p.Name);
  o.Set("path", p.Path);
  SetIf(o, p.AnyDocument, "anyDocument", true);
  o.Set("addedAt", I(p.AddedAt));
  return json::Value(std::move(o));
}

json::Value ToJson(const HelperDecision& d) {
  json::Object o;
  o.Set("document", d.Document);
  o.Set("name", d.Name);
  SetIf(o, !d.Program.empty(), "program", d.Program);
  o.Set("allowed", d.Allowed);
  SetIf(o, d.Revoked, "revoked", true);
  o.Set("decidedAt", I(d.DecidedAt));
  SetIf(o, !d.Scope.Kind.empty() || !d.Scope.Key.empty(), "scope", ToJson(d.Scope));
  return json::Value(std::move(o));
}

json::Value ToJson(const AIEditSettings& a) {
  json::Object o;
  if (a.Enabled) o.Set("enabled", *a.Enabled);
  SetIf(o, !a.Default.empty(), "default", a.Default);
  if (!a.Engines.empty()) {
    json::Object e;
    for (const auto& [k, words] : a.Engines) e.Set(k, words ? StringList(*words) : json::Value());
    o.Set("engines", json::Value(std::move(e)));
  }
  SetIf(o, !a.Models.empty(), "models", StringMap(a.Models));
  SetIf(o, !a.Efforts.empty(), "efforts", StringMap(a.Efforts));
  if (a.AgentSessions) o.Set("agentSessions", *a.AgentSessions);
  return json::Value(std::move(o));
}

json::Value ToJson(const AIEditDocument& d) {
  json::Object o;
  o.Set("document", d.Document);
  o.Set("scope", ToJson(d.Scope));
  o.Set("decidedAt", I(d.DecidedAt));
  return json::Value(std::move(o));
}

json::Value ToJson(const BuiltinProgram& b) {
  json::Object o;
  o.Set("on", b.On);
  SetIf(o, b.AllTrusted, "allTrusted", true);
  SetIf(o, !b.Documents.empty(), "documents", StringList(b.Documents));
  SetIf(o, !b.Removed.empty(), "removed", StringList(b.Removed));
  return json::Value(std::move(o));
}

json::Value ToJson(const Profile& p) {
  json::Object o;
  o.Set("enabled", p.Enabled);
  SetIf(o, !p.ID.empty(), "id", p.ID);
  SetIf(o, !p.Name.empty(), "name", p.Name);
  return json::Value(std::move(o));
}

json::Value ToJson(const SharedFolder& s) {
  json::Object o;
  o.Set("path", s.Path);
  o.Set("identity", s.Identity);
  o.Set("service", s.Service);
  o.Set("on", s.On);
  o.Set("at", s.At.empty() ? std::string(kZeroTime) : s.At);
  return json::Value(std::move(o));
}

template <typename T>
json::Value List(const std::vector<T>& list) {
  json::Array a;
  a.reserve(list.size());
  for (const auto& x : list) a.push_back(ToJson(x));
  return json::Value(std::move(a));
}

}  // namespace

json::Value ToJson(const Scope& s) {
  json::Object o;
  SetIf(o, !s.Kind.empty(), "kind", s.Kind);
  SetIf(o, !s.Key.empty(), "key", s.Key);
  return json::Value(std::move(o));
}

json::Value ToJson(const Record& r) {
  json::Object o;
  o.Set("startOnLogin", r.StartOnLogin);
  SetIf(o, r.ListenPort != 0, "port", I(r.ListenPort));
  SetIf(o, r.FormerPorts && !r.FormerPorts->empty(), "formerPorts",
        r.FormerPorts ? IntList(*r.FormerPorts) : json::Value());
  SetIf(o, !r.SiteSlugs.empty(), "siteSlugs", StringMap(r.SiteSlugs));
  SetIf(o, !r.RetiredSlugs.empty(), "retiredSlugs", StringList(r.RetiredSlugs));
  SetIf(o, r.NextSiteNumber != 0, "nextSiteNumber", I(r.NextSiteNumber));
  SetIf(o, !r.MovedFirstSite.empty(), "movedFirstSite", r.MovedFirstSite);
  SetIf(o, !r.DashboardCleanMark.empty(), "dashboardCleanMark", r.DashboardCleanMark);
  if (!r.SitePorts.empty()) {
    json::Object p;
    for (const auto& [k, v] : r.SitePorts) p.Set(k, I(v));
    o.Set("sitePorts", json::Value(std::move(p)));
  }
  SetIf(o, !r.TrustedFolders.empty(), "workspaceFolders", List(r.TrustedFolders));
  SetIf(o, !r.LegacyTrusted.empty(), "trustedFolders", StringList(r.LegacyTrusted));
  SetIf(o, !r.ServedFolders.empty(), "servedFolders", List(r.ServedFolders));
  SetIf(o, !r.RetiredServedNames.empty(), "retiredServedNames", StringList(r.RetiredServedNames));
  SetIf(o, !r.HelperPrograms.empty(), "helperPrograms", List(r.HelperPrograms));
  SetIf(o, !r.HelperDecisions.empty(), "helperDecisions", List(r.HelperDecisions));
  if (r.AIEdit) o.Set("aiEdit", ToJson(*r.AIEdit));
  SetIf(o, !r.AIEditDocuments.empty(), "aiEditDocuments", List(r.AIEditDocuments));
  if (!r.BuiltinPrograms.empty()) {
    json::Object b;
    for (const auto& [k, v] : r.BuiltinPrograms) b.Set(k, ToJson(v));
    o.Set("builtinPrograms", json::Value(std::move(b)));
  }
  SetIf(o, r.StopOpeningFiles, "stopOpeningFiles", true);
  SetIf(o, r.HTMLOpenWithOff, "htmlOpenWithOff", true);
  SetIf(o, r.OfflineCopiesOff, "offlineCopiesOff", true);
  SetIf(o, !r.OfflineSpaceSetting.empty(), "offlineSpace", r.OfflineSpaceSetting);
  SetIf(o, !r.OfflineMode.empty(), "offlineMode", r.OfflineMode);
  SetIf(o, r.OfflineLimited, "offlineLimited", true);
  SetIf(o, r.OfflineNoImages, "offlineNoImages", true);
  SetIf(o, r.OfflineNoVideo, "offlineNoVideo", true);
  SetIf(o, r.OfflineNoAudio, "offlineNoAudio", true);
  SetIf(o, r.OfflineLimitMB != 0, "offlineLimitMB", I(r.OfflineLimitMB));
  if (r.Profile) o.Set("profile", ToJson(*r.Profile));
  SetIf(o, !r.AppearanceSetting.empty(), "appearance", r.AppearanceSetting);
  SetIf(o, !r.Updates.empty(), "updates", r.Updates);
  SetIf(o, r.TeamRecord, "teamRecord", true);
  SetIf(o, r.PlaygroundSeeded, "playgroundSeeded", true);
  if (r.PageApps) o.Set("pageApps", *r.PageApps);
  SetIf(o, r.AIReadApps, "aiReadApps", true);
  SetIf(o, r.AppsSwitchReset, "appsSwitchReset", true);
  SetIf(o, r.DangerApps, "dangerApps", true);
  SetIf(o, !r.SharedFolders.empty(), "sharedFolders", List(r.SharedFolders));
  SetIf(o, r.ProgramsRetiredNotice, "programsRetiredNotice", true);
  SetIf(o, r.ProgramsRetiredUsed, "programsRetiredUsed", true);
  return json::Value(std::move(o));
}

base::Status FromJson(const json::Value& v, Scope* out, const json::DecodeOptions& o) {
  json::Fields f(v, "Scope", o);
  f("kind", &out->Kind)("key", &out->Key);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, TrustedFolder* out, const json::DecodeOptions& o) {
  json::Fields f(v, "TrustedFolder", o);
  f("id", &out->ID)("path", &out->Path)("identity", &out->Identity)("ownAddress", &out->OwnAddress);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, ServedFolder* out, const json::DecodeOptions& o) {
  json::Fields f(v, "ServedFolder", o);
  f("id", &out->ID)("name", &out->Name)("path", &out->Path)("identity", &out->Identity)(
      "serving", &out->Serving);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, HelperProgram* out, const json::DecodeOptions& o) {
  json::Fields f(v, "HelperProgram", o);
  f("id", &out->ID)("name", &out->Name)("path", &out->Path)("anyDocument", &out->AnyDocument)(
      "addedAt", &out->AddedAt);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, HelperDecision* out, const json::DecodeOptions& o) {
  json::Fields f(v, "HelperDecision", o);
  f("document", &out->Document)("name", &out->Name)("program", &out->Program)(
      "allowed", &out->Allowed)("revoked", &out->Revoked)("decidedAt", &out->DecidedAt)(
      "scope", &out->Scope);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, AIEditSettings* out, const json::DecodeOptions& o) {
  json::Fields f(v, "AIEditSettings", o);
  f("enabled", &out->Enabled)("default", &out->Default)("engines", &out->Engines)(
      "models", &out->Models)("efforts", &out->Efforts)("agentSessions", &out->AgentSessions);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, AIEditDocument* out, const json::DecodeOptions& o) {
  json::Fields f(v, "AIEditDocument", o);
  f("document", &out->Document)("scope", &out->Scope)("decidedAt", &out->DecidedAt);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, BuiltinProgram* out, const json::DecodeOptions& o) {
  json::Fields f(v, "BuiltinProgram", o);
  f("on", &out->On)("allTrusted", &out->AllTrusted)("documents", &out->Documents)(
      "removed", &out->Removed);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, Profile* out, const json::DecodeOptions& o) {
  json::Fields f(v, "Profile", o);
  f("enabled", &out->Enabled)("id", &out->ID)("name", &out->Name);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, SharedFolder* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SharedFolder", o);
  f("path", &out->Path)("identity", &out->Identity)("service", &out->Service)("on", &out->On);
  if (const json::Value* at = f.Get("at"); at && !at->IsNull()) {
    // A time that does not parse makes the whole file undecodable, as any
    // other value of the wrong form does.
    if (!at->IsString()) {
      f.Fail("at", json::TypeError(*at, "time"));
    } else if (!ValidTimeText(at->string())) {
      f.Fail("at", base::Error(fmt::format("parsing time \"{}\": not an RFC 3339 time", at->string())));
    } else {
      out->At = at->string() == kZeroTime ? "" : at->string();
    }
  }
  return f.Finish();
}

base::Status FromJson(const json::Value& v, Record* r, const json::DecodeOptions& o) {
  json::Fields f(v, "Config", o);
  f("startOnLogin", &r->StartOnLogin)("port", &r->ListenPort)("formerPorts", &r->FormerPorts)(
      "siteSlugs", &r->SiteSlugs)("retiredSlugs", &r->RetiredSlugs)(
      "nextSiteNumber", &r->NextSiteNumber)("movedFirstSite", &r->MovedFirstSite)(
      "dashboardCleanMark", &r->DashboardCleanMark)("sitePorts", &r->SitePorts)(
      "workspaceFolders", &r->TrustedFolders)("trustedFolders", &r->LegacyTrusted)(
      "servedFolders", &r->ServedFolders)("retiredServedNames", &r->RetiredServedNames)(
      "helperPrograms", &r->HelperPrograms)("helperDecisions", &r->HelperDecisions)(
      "aiEdit", &r->AIEdit)("aiEditDocuments", &r->AIEditDocuments)(
      "builtinPrograms", &r->BuiltinPrograms)("stopOpeningFiles", &r->StopOpeningFiles)(
      "htmlOpenWithOff", &r->HTMLOpenWithOff)("offlineCopiesOff", &r->OfflineCopiesOff)(
      "offlineSpace", &r->OfflineSpaceSetting)("offlineMode", &r->OfflineMode)(
      "offlineLimited", &r->OfflineLimited)("offlineNoImages", &r->OfflineNoImages)(
      "offlineNoVideo", &r->OfflineNoVideo)("offlineNoAudio", &r->OfflineNoAudio)(
      "offlineLimitMB", &r->OfflineLimitMB)("profile", &r->Profile)(
      "appearance", &r->AppearanceSetting)("updates", &r->Updates)("teamRecord", &r->TeamRecord)(
      "playgroundSeeded", &r->PlaygroundSeeded)("pageApps", &r->PageApps)(
      "aiReadApps", &r->AIReadApps)("appsSwitchReset", &r->AppsSwitchReset)(
      "dangerApps", &r->DangerApps)("sharedFolders", &r->SharedFolders)(
      "programsRetiredNotice", &r->ProgramsRetiredNotice)(
      "programsRetiredUsed", &r->ProgramsRetiredUsed);
  return f.Finish();
}

namespace {

// An upper estimate of the indented text's size. The writer reserves the
// exact room for each string it appends, which makes growing the output
// quadratic; a buffer reserved up front keeps a large record linear.
size_t EstimateSize(const json::Value& v, size_t depth) {
  constexpr size_t kPerValue = 16;  // punctuation, escapes, short numbers
  switch (v.kind()) {
    case json::Kind::kString:
      return v.string().size() + kPerValue;
    case json::Kind::kArray: {
      size_t n = kPerValue;
      for (const auto& e : v.array()) n += 2 * (depth + 1) + EstimateSize(e, depth + 1);
      return n;
    }
    case json::Kind::kObject: {
      size_t n = kPerValue;
      for (const auto& m : v.object()) n += 2 * (depth + 1) + m.key.size() + EstimateSize(m.value, depth + 1);
      return n;
    }
    default:
      return kPerValue;
  }
}

}  // namespace

base::Result<std::string> EncodeRecord(const Record& r) {
  json::Value v = ToJson(r);
  std::string out;
  out.reserve(EstimateSize(v, 0));
  TRY(json::Append(&out, v, json::GoIndentOptions()));
  return out;
}

base::Result<Record> DecodeRecord(std::string_view bytes) {
  json::Value v = TRY(json::Read(bytes));
  Record r;
  TRY(json::Decode(v, &r));
  return r;
}

}  // namespace fernwick::config
