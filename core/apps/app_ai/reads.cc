#include "core/apps/app_ai/reads.h"

#include "core/apps/app_ai/errors.h"
#include "core/apps/powers/roots.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/utf8.h"
#include "lib/json/reader.h"

namespace fernwick::appai {

namespace {

constexpr size_t kHandleLength = 32;

std::unexpected<Refusal> Refuse(std::string_view code) { return std::unexpected(Refusal{std::string(code), {}}); }

struct ReadArgs {
  std::string folder, path;
  std::vector<std::string> files;
};

// The keys of "read"; none when the shape is wrong (a null member counts
// as absent, unknown keys are ignored).
std::optional<ReadArgs> ParseReadArgs(std::string_view raw) {
  auto v = json::Read(raw);
  if (!v || !v->IsObject()) return std::nullopt;
  ReadArgs a;
  for (auto [key, out] : {std::pair{"folder", &a.folder}, std::pair{"path", &a.path}}) {
    const json::Value* m = v->Find(key);
    if (!m || m->IsNull()) continue;
    if (!m->IsString()) return std::nullopt;
    *out = m->string();
  }
  if (const json::Value* m = v->Find("files"); m && !m->IsNull()) {
    if (!m->IsArray()) return std::nullopt;
    for (const auto& f : m->array()) {
      if (!f.IsString()) return std::nullopt;
      a.files.push_back(f.string());
    }
  }
  return a;
}

// The text of a worker read within budget, or its code.
Refused<std::string> ReadForAsk(const base::Context& ctx, const ReadHooks& h, appworker::FSOp fs, size_t budget) {
  WorkerAnswer a = h.worker->OpFor(ctx, kReadWait, appworker::Op{.op = "fs", .fs = std::move(fs)});
  if (!a.code.empty()) return Refuse(a.code);
  if (!a.result.code.empty()) return Refuse(a.result.code);
  auto v = json::Read(a.result.value);
  if (!v || !v->IsString()) return Refuse(kIOError);
  auto bytes = base::Base64Decode(v->string());
  if (!bytes) return Refuse(kIOError);
  if (bytes->size() > budget) return Refuse(kTooLarge);
  return base::RepairUTF8(*bytes);
}

Refused<ResolvedRead> ReadPath(const base::Context& ctx, const ReadHooks& h, std::string_view given, size_t budget) {
  if (!given.starts_with('/')) return Refuse(kInvalid);
  std::string p = base::filepath::Clean(given);
  if (!h.full_access() || pageapps::InsideConfig(p, h.config)) return Refuse(kPermissionDenied);
  WorkerAnswer st = h.worker->OpFor(
      ctx, kReadWait, appworker::Op{.op = "fs", .fs = appworker::FSOp{.call = "stat", .path = p, .deny = h.config, .full = true}});
  if (!st.code.empty()) return Refuse(st.code);
  if (!st.result.code.empty()) return Refuse(st.result.code);
  auto entry = json::Read(st.result.value);
  if (!entry || !entry->IsObject() || !(*entry)["kind"].IsString() || (*entry)["kind"].string().empty() ||
      !(*entry)["size"].IsNumber())
    return Refuse(kIOError);
  ResolvedRead r{.full_access = true};
  if ((*entry)["kind"].string() == "directory") {
    auto folder = AskFolder(p, h.config);
    if (!folder) return Refuse(kPermissionDenied);
    r.folder = *folder;
    return r;
  }
  if ((*entry)["size"].IntOr(0) > static_cast<int64_t>(budget)) return Refuse(kTooLarge);
  std::string text = TRY(ReadForAsk(ctx, h, {.call = "read", .path = p, .deny = h.config, .full = true}, budget));
  if (h.count) h.count("full-access", "read");
  r.files.push_back({base::filepath::Base(p), std::move(text)});
  return r;
}

Refused<AskFile> ReadDocument(const std::string& doc, size_t budget) {
  auto info = base::Stat(doc);
  if (!info) return Refuse(kIOError);
  if (info->size > static_cast<int64_t>(budget)) return Refuse(kTooLarge);
  auto bytes = base::ReadFile(doc);
  if (!bytes) return Refuse(kIOError);
  return AskFile{base::filepath::Base(doc), base::RepairUTF8(*bytes)};
}

}  // namespace

std::string UnknownRootCode(std::string_view id) {
  return std::string(id.size() == kHandleLength ? kRevoked : kInvalid);
}

Refused<ResolvedRead> ResolveRead(const base::Context& ctx, std::string_view raw, size_t budget, const ReadHooks& h) {
  auto args = ParseReadArgs(raw);
  if (!args) return Refuse(kInvalid);
  int given = !args->folder.empty() + !args->files.empty() + !args->path.empty();
  if (given != 1 || args->files.size() > kMaxReadFiles) return Refuse(kInvalid);
  if (!args->path.empty()) return ReadPath(ctx, h, args->path, budget);
  if (!args->folder.empty()) {
    pageapps::Root root = TRY(h.root(ctx, args->folder));
    if (root.kind != "directory") return Refuse(kInvalid);
    auto folder = AskFolder(root.path, h.config);
    if (!folder) return Refuse(kPermissionDenied);
    return ResolvedRead{.folder = *folder, .roots = {args->folder}, .paths = {root.path}};
  }
  ResolvedRead r;
  size_t total = 0;
  for (const auto& entry : args->files) {
    AskFile file;
    if (entry == kDocumentWord) {
      file = TRY(ReadDocument(h.document, budget));
    } else {
      pageapps::Root root = TRY(h.root(ctx, entry));
      if (root.kind != "file") return Refuse(kInvalid);
      size_t left = budget - std::min(total, budget);
      std::string text = TRY(ReadForAsk(ctx, h,
                                        {.call = "read",
                                         .root = base::filepath::Dir(root.path),
                                         .path = base::filepath::Base(root.path),
                                         .deny = h.config},
                                        left));
      if (h.count) h.count(root.path, "read");
      r.roots.push_back(entry);
      r.paths.push_back(root.path);
      file = {base::filepath::Base(root.path), std::move(text)};
    }
    total += file.text.size();
    if (total > budget) return Refuse(kTooLarge);
    r.files.push_back(std::move(file));
  }
  return r;
}

std::optional<std::string> AskFolder(const std::string& path, const std::string& config) {
  auto resolved = base::filepath::EvalSymlinks(path);
  if (!resolved) return std::nullopt;
  std::string cfg = base::filepath::EvalSymlinks(config).value_or(config);
  if (HoldsPath(*resolved, cfg) || pageapps::InsideConfig(*resolved, cfg)) return std::nullopt;
  return *resolved;
}

bool HoldsPath(std::string_view outer, std::string_view inner) {
  auto rel = base::filepath::Rel(base::ToLower(base::filepath::Clean(outer)), base::ToLower(base::filepath::Clean(inner)));
  if (!rel || *rel == "..") return false;
  return rel->size() < 3 || !rel->starts_with("../");
}

}  // namespace fernwick::appai
