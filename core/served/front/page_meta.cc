// The meta route: what a served page may do (protocol version, extensions)
// and, for a known document, its facts (limits, entity tag, the addresses
// of its page state and data-loss routes, the id of its last save, what
// the folder's helper bus offers it).
#include <sys/stat.h>

#include "core/served/storage/page_state_store.h"
#include "core/served/program_docs/program_access.h"
#include "core/served/answers/answers.h"
#include "core/served/front/front.h"
#include "core/served/answers/save_request.h"
#include "core/served/page_tokens/rel_paths.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::servedfront {
namespace {

// Without an attached live-room service, and with one; both sorted.
constexpr std::string_view kAlone[] = {
    "blockeditor", "blockeditor-awareness-v1", "blockeditor-format-v1", "blockeditor-recovery-v1", "conditional",
    "data-guard-v1", "data-read", "data-write", "people", "receipts", "record-awareness-v1", "sync", "sync-worker",
    "upload", "wire"};
constexpr std::string_view kAttached[] = {
    "blockeditor", "blockeditor-awareness-v1", "blockeditor-format-v1", "blockeditor-recovery-v1", "conditional",
    "data-guard-v1", "data-read", "data-write", "format", "live-data", "live-provenance", "people", "presence",
    "receipts", "record-awareness-v1", "scoped-stylesheet", "sync", "sync-worker", "sync-worker-data", "upload",
    "wire"};

// A page's meta reads no larger document than a page load prepares.
constexpr size_t kMetaReadLimit = 24 << 20;
constexpr int64_t kUploadMaxBytes = 26214400;

base::Status SendObject(http::ResponseWriter& w, const http::Request& r, int status, const OrderedObject& o) {
  std::string body = TRY(JsonStringify(o));
  SendJSON(w, r, status, body);
  return base::Ok();
}

}  // namespace

std::vector<std::string> WithExtension(const std::vector<std::string>& sorted, std::string_view name) {
  std::vector<std::string> out = sorted;
  auto at = out.begin();
  while (at != out.end() && *at < name) ++at;
  out.insert(at, std::string(name));
  return out;
}

std::vector<std::string> MetaExtensions(bool attached, bool public_host) {
  std::vector<std::string> list;
  if (attached) {
    list.assign(std::begin(kAttached), std::end(kAttached));
  } else {
    list.assign(std::begin(kAlone), std::end(kAlone));
  }
  if (!public_host) return list;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == "data-guard-v1") {
      list.insert(it + 1, "data-guard-v2");
      break;
    }
  }
  return WithExtension(list, "unsaved-report-v1");
}

bool SameOriginDiscovery(const http::Request& r) {
  if (r.header.Has("Sec-Fetch-Site")) {
    const std::string site = r.header.Get("Sec-Fetch-Site");
    if (site != "same-origin" && site != "none") return false;
  }
  if (!r.header.Has("Origin")) return true;
  return r.header.Get("Origin") == "http://" + r.host;
}

std::optional<json::Value> RootServer::MetaDocument(const std::string& name, std::string_view token) const {
  auto path = serveddocs::ResolveWriteTarget(*registry_, name);
  if (!path) return std::nullopt;
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto bytes = base::ReadFileLimited(*path, kMetaReadLimit);
  if (!bytes) return std::nullopt;
  auto logical = served::LogicalDocument(base_dir_, name, *bytes);
  if (!logical) return std::nullopt;
  const std::string tag = specwire::Etag(*logical);
  const std::string suffix = token.empty() ? std::string() : "/" + std::string(token);
  json::Object facts;
  facts.Set("writable", true);
  facts.Set("maxBytes", static_cast<long long>(kMaxSaveBytes));
  facts.Set("versions", true);
  facts.Set("upload", json::Object{{"allowed", true}, {"maxBytes", static_cast<long long>(kUploadMaxBytes)},
                                   {"access", "local"}});
  facts.Set("etag", tag);
  facts.Set("blockeditorState", json::Object{{"href", "/_/blockeditor-state" + suffix}});
  facts.Set("dataGuard", json::Object{{"href", "/_/data-loss" + suffix}});
  if (auto host = commits_.lock()) {
    if (std::string id = host->store().SaveReceipt(*path, tag); !id.empty()) facts.Set("saveId", std::move(id));
  }
  if (live_) {
    auto real = base::filepath::EvalSymlinks(*path);
    live_->AddWireFacts(real ? *real : *path, facts);
  }
  return json::Value(std::move(facts));
}

base::Status RootServer::ServeMeta(http::ResponseWriter& w, http::Request& r, std::string_view token) const {
  std::string doc;
  const std::string page_url = DocumentURLHeader(r);
  if (!token.empty()) {
    if (!tokens_->Lookup(token, &doc)) return SendObject(w, r, 401, {{"error", json::Value("invalid token")}});
    if (!page_url.empty() && (!pagetokens::HrefIsThisOrigin(page_url, r.host) ||
                              !NamesTokenPage(token, doc, pagetokens::ResolveResourceFromHref(page_url))))
      return SendObject(w, r, 403, {{"error", json::Value(kTokenMismatch)}});
  } else if (!page_url.empty()) {
    doc = pagetokens::ResolveResourceFromHref(page_url);
  }
  const bool attached = cfg_.serviceAttached && cfg_.serviceAttached();
  json::Array extensions;
  for (std::string& e : MetaExtensions(attached, !public_host_.empty())) extensions.push_back(json::Value(std::move(e)));
  OrderedObject answer{{"spec", json::Value(1)}, {"extensions", json::Value(std::move(extensions))}};
  if (!doc.empty()) {
    if (std::optional<json::Value> facts = MetaDocument(doc, token)) {
      // No action is offered yet: opening, page and service calls, the
      // agent and app installs are not carried by this front.
      if (SameOriginDiscovery(r)) {
        answer.push_back({"people", json::Value(json::Object{{"me", nullptr}})});
        w.header().Set("Cache-Control", "private, no-store");
      }
      answer.push_back({"document", std::move(*facts)});
    }
  }
  return SendObject(w, r, 200, answer);
}

}  // namespace fernwick::servedfront
