#include "core/program/front/kept_page.h"

#include <time.h>

#include <algorithm>
#include <map>

#include "core/shell/planner/command_tables.h"
#include "core/system/opener/browser.h"
#include "core/program/front/programs.h"
#include "core/program/front/workspace.h"
#include "core/pages/session/paths.h"
#include "core/history/versions/store.h"
#include "lib/base/crypto.h"
#include "lib/base/quote.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/http/reader.h"
#include "lib/http/url.h"

namespace fernwick::host {

using hoststate::App;
using hoststate::RandomHex64;
using hoststate::PageTickets;

namespace fp = base::filepath;

namespace {

// The label of the show-file button on this system.
constexpr std::string_view kRevealLabel = "Show in your file manager";

// The sentence the list shows for an action's result code.
std::string DoneSentence(std::string_view code) { return std::string(appcore::RecoveredNotice(code)); }

// An action's form names every kept copy of one document at most: room for
// each name with its field, and the form's other fields.
constexpr int64_t kFormBase = 4096;
constexpr int64_t kFormPerCopy = 128;

int64_t FormLimit(App& a) {
  int64_t copies = 0;
  if (a.rt->versions) {
    if (auto kept = a.rt->versions->ListKept()) {
      for (const auto& h : *kept) copies += static_cast<int64_t>(h.entries.size());
    }
  }
  return kFormBase + kFormPerCopy * copies;
}

void WritePage(http::ResponseWriter& w, const KeptView& v, int status) {
  const std::string page = RenderKeptPage(v);
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.header().Set("Content-Length", std::to_string(page.size()));
  w.WriteHeader(status);
  (void)w.Write(page);
}

void RenderSignIn(http::ResponseWriter& w, const std::string& nonce) {
  KeptView v;
  v.nonce = nonce;
  WritePage(w, v, 403);
}

void SeeOther(http::ResponseWriter& w, const std::string& location) {
  w.header().Set("Location", location);
  w.WriteHeader(303);
}

KeptView SignedIn(const std::string& nonce, const std::string& csrf) {
  KeptView v;
  v.nonce = nonce;
  v.csrf = csrf;
  v.reveal_label = std::string(kRevealLabel);
  v.signed_in = true;
  return v;
}

void RenderKept(App& a, http::ResponseWriter& w, const std::string& nonce, const std::string& csrf,
                const std::string& code) {
  KeptView v = SignedIn(nonce, csrf);
  v.done = DoneSentence(code);
  v.documents = KeptDocuments(a);
  int64_t bytes = 0;
  for (const KeptDocument& d : v.documents) {
    v.count += d.count;
    bytes += d.bytes;
  }
  v.total = KeptSize(bytes);
  WritePage(w, v, 200);
}

bool RenderKeptConfirm(App& a, http::ResponseWriter& w, const std::string& nonce, const std::string& csrf,
                       const std::string& folder, const std::string& name, bool all) {
  std::vector<KeptDocument> docs = KeptDocuments(a);
  auto doc = std::find_if(docs.begin(), docs.end(), [&](const KeptDocument& d) { return d.folder == folder; });
  if (doc == docs.end()) return false;
  KeptView v = SignedIn(nonce, csrf);
  v.confirm = true;
  v.all = all;
  v.file = doc->file;
  v.path = doc->path;
  v.missing = doc->missing;
  v.status = doc->status;
  v.folder = doc->folder;
  v.count = doc->count;
  v.total = doc->total;
  v.name = name;
  if (all) {
    for (const KeptRow& row : doc->rows) v.names.push_back(row.name);
  } else {
    auto row = std::find_if(doc->rows.begin(), doc->rows.end(), [&](const KeptRow& r) { return r.name == name; });
    if (row == doc->rows.end()) return false;
    v.when = row->when;
    v.size = row->size;
  }
  WritePage(w, v, 200);
  return true;
}

void Act(App& a, http::ResponseWriter& w, http::Request& r, const std::string& nonce, PageTickets::Time now) {
  const std::string site = r.header.Get("Sec-Fetch-Site");
  if (r.header.Get("Origin") != fmt::format("http://127.0.0.1:{}", a.rt->port.load()) ||
      (r.header.Has("Sec-Fetch-Site") && site != "same-origin")) {
    return http::Error(w, "Forbidden", 403);
  }
  auto csrf = a.kept.Session(r, kKeptCookie, now);
  if (!csrf) return RenderSignIn(w, nonce);
  r.LimitBody(FormLimit(a));
  auto body = http::ReadAll(r.body());
  if (!body) return http::Error(w, "Forbidden", 403);
  auto form = http::ParseQuery(*body);
  if (!form || !base::ConstantTimeEqual(form->Get("csrf"), *csrf)) return http::Error(w, "Forbidden", 403);
  const std::string code =
      KeptAction(a, form->Get("action"), form->Get("folder"), form->Get("name"), form->All("name"));
  SeeOther(w, "/recovered?done=" + code);
}

}  // namespace

std::string KeptSize(int64_t n) {
  const int64_t k = (n + 512) / 1024;
  if (k < 1024) return fmt::format("{} KB", k);
  return fmt::format("{:.1f} MB", static_cast<double>(n) / 1048576.0);
}

std::string KeptWhen(std::chrono::system_clock::time_point t) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t secs = std::chrono::system_clock::to_time_t(t);
  struct tm tm {};
  localtime_r(&secs, &tm);
  const int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  return fmt::format("{} {}, {}, {}:{:02} {}", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900, hour, tm.tm_min,
                     tm.tm_hour < 12 ? "AM" : "PM");
}

std::string TildePath(App& a, const std::string& path) {
  auto [inside, ok] = server::session::ContainWithinHome(a.rt->home, path);
  if (!ok) return path;
  auto rel = fp::Rel(a.rt->home, inside);
  if (!rel || *rel == "." || rel->starts_with("..")) return path;
  return "~/" + *rel;
}

std::vector<KeptDocument> KeptDocuments(App& a) {
  std::vector<KeptDocument> out;
  if (!a.rt->versions) return out;
  auto kept = a.rt->versions->ListKept();
  if (!kept) {
    a.Logf("Could not list recovered changes: {}", kept.error().message());
    return out;
  }
  for (const versions::KeptHistory& h : *kept) {
    KeptDocument d;
    d.folder = h.folder;
    if (!h.abs_path.empty()) {
      d.file = fp::Base(h.abs_path);
      d.path = TildePath(a, h.abs_path);
      if (!base::Stat(h.abs_path)) {
        d.missing = true;
        d.status = std::string(kKeptMissing);
      }
    } else {
      d.file = d.path = h.name;
    }
    for (const versions::Entry& e : h.entries) {
      http::Values pair;
      pair.Set("folder", h.folder);
      pair.Set("name", e.name);
      d.rows.push_back(KeptRow{h.folder, e.name, "/recovered/confirm?" + pair.Encode(), KeptWhen(e.time.instant),
                               KeptSize(e.size)});
      d.bytes += e.size;
    }
    d.count = static_cast<int64_t>(d.rows.size());
    d.total = KeptSize(d.bytes);
    out.push_back(std::move(d));
  }
  return out;
}

std::string KeptAction(App& a, const std::string& action, const std::string& folder, const std::string& name,
                       const std::vector<std::string>& names) {
  versions::Store* store = a.rt->versions.get();
  base::Status done;
  std::string code;
  if (!store) {
    done = base::Fail("no version store");
  } else if (action == "delete") {
    done = store->DeleteKept(folder, name);
    code = "deleted";
  } else if (action == "reveal") {
    auto path = store->KeptPath(folder, name);
    if (!path) {
      done = std::unexpected(path.error());
    } else {
      done = a.rt->reveal ? a.rt->reveal(*path) : browser::Reveal(*path);
    }
    code = "revealed";
  } else if (action == "delete-all") {
    if (names.empty()) return "gone";
    auto n = store->DeleteKeptNames(folder, names);
    if (!n) done = std::unexpected(n.error());
    code = "deleted-all";
  } else {
    return "failed";
  }
  if (done) {
    RefreshRecovered(a);
    return code;
  }
  if (done.error().Is(versions::kCodeNotKept) || done.error().Is(versions::kCodeNoHistory)) return "gone";
  a.Logf("Recovered changes action {} failed: {}", base::Quote(action), done.error().message());
  return "failed";
}

void OpenKeptPage(App& a) {
  auto ticket = a.kept.MintTicket(PageTickets::Clock::now());
  if (!ticket) {
    a.Logf("Could not open the Recovered changes page: {}", ticket.error().message());
    return;
  }
  a.Log("Opening the Recovered changes page");
  const std::string url = fmt::format("http://127.0.0.1:{}/recovered/open?t={}", a.rt->port.load(), *ticket);
  base::Status st = a.rt->open_kept_url    ? a.rt->open_kept_url(url)
                    : a.rt->launch_browser ? a.rt->launch_browser(url)
                                           : browser::OpenURL(url);
  if (!st) a.Logf("Error opening the Recovered changes page: {}", st.error().message());
}

void ServeKept(App& a, http::ResponseWriter& w, http::Request& r) {
  const std::string nonce = RandomHex64();
  if (nonce.empty()) return http::Error(w, "Internal Server Error", 500);
  ProgramsHeaders(w, nonce);
  const std::string& path = r.path();
  static const std::map<std::string_view, std::string_view> kMethods = {
      {"/recovered", "GET"}, {"/recovered/open", "GET"}, {"/recovered/confirm", "GET"}, {"/recovered/action", "POST"}};
  auto known = kMethods.find(path);
  if (r.method == "OPTIONS" || (known != kMethods.end() && r.method != known->second))
    return http::Error(w, "Method Not Allowed", 405);
  if (known == kMethods.end()) return http::Error(w, "404 page not found", 404);
  const auto now = PageTickets::Clock::now();
  if (path == "/recovered/action") return Act(a, w, r, nonce, now);
  if (path == "/recovered/open") {
    const std::string site = r.header.Get("Sec-Fetch-Site");
    if (site.empty() || site == "none") {
      if (auto id = a.kept.Redeem(r.QueryValue("t"), now)) {
        w.header().Set("Set-Cookie", std::string(kKeptCookie) + "=" + *id +
                                         "; Path=/recovered; HttpOnly; SameSite=Strict");
        return SeeOther(w, "/recovered");
      }
    }
    return RenderSignIn(w, nonce);
  }
  auto csrf = a.kept.Session(r, kKeptCookie, now);
  if (!csrf) return RenderSignIn(w, nonce);
  if (path == "/recovered") return RenderKept(a, w, nonce, *csrf, r.QueryValue("done"));
  const auto& q = r.query();
  if (!RenderKeptConfirm(a, w, nonce, *csrf, q.Get("folder"), q.Get("name"), q.Get("all") == "1"))
    SeeOther(w, "/recovered?done=gone");
}

}  // namespace fernwick::host
