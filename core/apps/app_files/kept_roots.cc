#include "core/apps/app_files/kept_roots.h"

#include "core/apps/powers/roots.h"
#include "lib/base/encoding.h"
#include "lib/json/reader.h"

namespace fernwick::appfiles {

namespace {

constexpr std::string_view kFilesPower = "files";

// The text value of a successful worker answer.
std::optional<std::string> TextValue(const Outcome& o) {
  if (!o.code.empty() || !o.result.code.empty()) return std::nullopt;
  auto v = json::Read(o.result.value);
  if (!v || !v->IsString()) return std::nullopt;
  return v->string();
}

Outcome AskWorker(const KeptRoots& k, const base::Context& ctx, appworker::FSOp fs) {
  appworker::Op op;
  op.op = "fs";
  fs.deny = k.config;
  op.fs = std::move(fs);
  return k.relay->Call(ctx, kFileLimit, std::move(op));
}

}  // namespace

std::string BookmarkRoot(const KeptRoots& k, const base::Context& ctx, const std::string& path) {
  if (!k.relay) return "";
  auto text = TextValue(AskWorker(k, ctx, appworker::FSOp{.call = "bookmark", .path = path}));
  if (!text) return "";
  auto bytes = base::Base64Decode(*text);
  return bytes ? *bytes : "";
}

std::optional<std::string> ResolveRootBookmark(const KeptRoots& k, const base::Context& ctx,
                                               const std::string& bookmark) {
  if (!k.relay || bookmark.empty()) return std::nullopt;
  auto path = TextValue(AskWorker(k, ctx, appworker::FSOp{.call = "resolve-bookmark", .data = bookmark}));
  if (!path || !path->starts_with("/")) return std::nullopt;
  return path;
}

base::Status PutKeptRoot(const KeptRoots& k, const std::string& app_id, const pageapps::Root& root,
                         const std::string& code) {
  TRY(k.grants->Delete([&](const pageapps::Grant& g) {
    return g.app_id == app_id && g.power == kFilesPower && g.root && g.root->path == root.path;
  }));
  pageapps::Grant g;
  g.app_id = app_id;
  g.power = std::string(kFilesPower);
  g.scope = root.id;
  g.answer = std::string(pageapps::kAllow);
  g.root = root;
  g.code = code;
  return k.grants->Put(std::move(g));
}

std::vector<pageapps::Grant> KeptGrants(const std::vector<pageapps::Grant>& rows) {
  std::vector<pageapps::Grant> out;
  for (const pageapps::Grant& g : rows)
    if (g.power == kFilesPower && g.answer == pageapps::kAllow && g.root) out.push_back(g);
  return out;
}

std::optional<pageapps::Root> FollowRoot(const KeptRoots& k, const base::Context& ctx, const pageapps::Grant& g) {
  if (!g.root) return std::nullopt;
  pageapps::Root root = *g.root;
  if (!root.bookmark.empty()) {
    if (auto moved = ResolveRootBookmark(k, ctx, root.bookmark)) root.path = *moved;
  }
  auto checked = pageapps::RootAllowed(root.path, root.kind == "file" ? "file" : "directory", k.config);
  if (!checked) return std::nullopt;
  if (*checked != g.root->path) {
    root.path = *checked;
    pageapps::Grant again = g;
    again.root = root;
    (void)k.grants->Put(std::move(again));
  }
  root.path = *checked;
  return root;
}

HandleRoot ResolveHandle(const KeptRoots& k, const base::Context& ctx, const std::optional<pageapps::Root>& picked,
                         const std::string& app_id, const std::string& handle) {
  HandleRoot h;
  if (picked) {
    h.known = true;
    h.root = *picked;
    return h;
  }
  if (handle.size() != 32 || !k.grants) return h;
  for (const pageapps::Grant& g : KeptGrants(k.grants->Rows(app_id))) {
    if (g.scope != handle) continue;
    if (auto root = FollowRoot(k, ctx, g)) {
      h.known = true;
      h.scope = handle;
      h.root = std::move(*root);
    }
    return h;
  }
  return h;
}

}  // namespace fernwick::appfiles
