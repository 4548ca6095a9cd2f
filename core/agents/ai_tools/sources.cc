#include "core/agents/ai_tools/sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

#include <fmt/format.h>

#include "core/agents/ai_tools/read_lines.h"
#include "core/agents/git_read/diff.h"
#include "core/agents/git_read/errors.h"
#include "core/agents/git_read/valid.h"
#include "lib/base/confined_dir.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"

namespace fernwick::aitools {
namespace fp = base::filepath;

namespace {

std::unexpected<base::Error> Refuse(std::string_view code, std::string text) {
  return base::Fail(std::move(text), code);
}

bool UsableID(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The "what" and quoted value of a refusal of the git reader.
std::optional<std::pair<std::string, std::string>> RefusedParts(const base::Error& e) {
  const base::Error* r = e.Find(gitread::kRefused);
  if (!r) return std::nullopt;
  constexpr std::string_view kPrefix = "gitread: refused ";
  std::string_view m = r->message();
  if (!m.starts_with(kPrefix)) return std::nullopt;
  m.remove_prefix(kPrefix.size());
  size_t sp = m.find(' ');
  if (sp == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(m.substr(0, sp)), std::string(m.substr(sp + 1))};
}

base::Error GitError(const base::Context& ctx, std::string_view folder, const base::Error& e) {
  if (auto st = ctx.Err(); !st) return st.error();
  auto refuse = [](std::string_view code, std::string text) { return base::Error(std::move(text), code); };
  if (auto feature = gitread::UnsupportedFeature(e)) {
    return refuse(kSourceUnsupported, fmt::format("This repository uses {}, which Fernwick cannot read.", *feature));
  }
  if (e.Is(gitread::kMissingObjects) || e.Is(gitread::kObjectNotFound)) {
    return refuse(kSourceUnsupported,
                  "This repository is missing commits Fernwick needs, as a shallow clone is. Fetch its full history, "
                  "then try again.");
  }
  if (auto parts = RefusedParts(e)) {
    return refuse(kSourceRefused,
                  fmt::format("The agent asked for the {} {}, which Fernwick does not read.", parts->first, parts->second));
  }
  if (e.Is(gitread::kNoSuchRef)) {
    return refuse(kSourceRefused, "The agent named a branch or commit that does not exist in this folder.");
  }
  if (e.Is(gitread::kNoSharedHistory)) return refuse(kSourceRefused, "The two commits the agent named share no history.");
  if (e.Is(gitread::kNotRepository)) {
    return refuse(kSourceRefused, "The agent named a git range, but this folder is not a git repository.");
  }
  if (e.Is(gitread::kTooSlow)) {
    return refuse(kSourceRefused, "Reading the repository took too long. Ask about a smaller part of it.");
  }
  if (e.Is(base::kNotExist)) return FolderMissing(folder);
  return refuse(kSourceRefused, "Fernwick could not read that git range: " + e.message());
}

struct Read {
  std::string bytes;
  Source source;
};

base::Result<Read> GitSource(const base::Context& ctx, Gate& gate, gitread::Pool& pool, const std::string& folder,
                             const SourceRef& ref) {
  base::Result<gitread::Patch> patch = base::Fail("aitools: the git range was not read");
  auto st = gate.Do(ctx, folder, [&](const base::Context& c, const Keep& keep) {
    gitread::DiffOptions opts{ref.base, ref.head, ref.paths, gitread::DefaultExclude(), 0};
    patch = gitread::Diff(pool, c, folder, opts, keep);
    return base::Ok();
  });
  if (!st) return base::Fail(GitError(ctx, folder, st.error()));
  if (!patch) return base::Fail(GitError(ctx, folder, patch.error()));
  Read out;
  out.bytes = std::move(patch->text);
  out.source.base = patch->base;
  out.source.head = patch->head;
  out.source.truncated = patch->truncated || patch->skipped_more > 0;
  for (const gitread::SkippedFile& s : patch->skipped) out.source.skipped.push_back(s.path);
  return out;
}

constexpr char kDotText[] = "The agent asked for {}, and Fernwick blocks files and folders starting with a dot.";

base::Result<Read> FileSource(const std::string& folder, const SourceRef& ref) {
  const std::string& written = ref.path;
  std::string_view rel = written;
  if (rel.starts_with("./")) rel.remove_prefix(2);
  if (!gitread::ValidPath(rel)) {
    return Refuse(kSourceRefused,
                  fmt::format("The agent asked for {}, which is not a file inside the folder.", base::Quote(written)));
  }
  std::string clean = fp::Clean(rel);
  if (clean == "." || HasDotPart(clean)) return Refuse(kSourceRefused, fmt::format(kDotText, base::Quote(written)));
  // Links are followed to where they lead: a link to a dot folder is a dot
  // path, and one to a file elsewhere in the folder reads that file.
  std::string open_rel = clean;
  if (auto real = fp::EvalSymlinks(fp::Join(folder, clean))) {
    auto inside = fp::Rel(folder, *real);
    if (!inside || HasDotPart(*inside)) return Refuse(kSourceRefused, fmt::format(kDotText, base::Quote(written)));
    if (!inside->starts_with("../") && *inside != "..") open_rel = *inside;
  }
  auto root = base::ConfinedDir::Open(folder);
  if (!root) return base::Fail(FolderMissing(folder));
  auto fd = root->OpenFile(open_rel, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (fd.error().Is(base::kNotExist)) {
      return Refuse(kSourceRefused, fmt::format("The agent named {}, which does not exist in the folder.", base::Quote(clean)));
    }
    return Refuse(kSourceRefused, fmt::format("The agent asked for {}, which is not a file Fernwick may read inside the folder.",
                                              base::Quote(clean)));
  }
  struct Closer {
    int fd;
    ~Closer() { base::CloseDescriptor(fd); }
  } closer{*fd};
  struct stat st{};
  if (::fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return Refuse(kSourceRefused, fmt::format("The agent asked for {}, which is not a plain file.", base::Quote(clean)));
  }
  int64_t left = kMaxFileRead;
  ReadFn read = [&](char* buf, size_t n) -> base::Result<size_t> {
    if (left <= 0) return size_t{0};
    if (static_cast<int64_t>(n) > left) n = static_cast<size_t>(left);
    for (;;) {
      ssize_t got = ::read(*fd, buf, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return base::FailErrno("read", errno);
      left -= got;
      return static_cast<size_t>(got);
    }
  };
  const int64_t first = ref.first <= 0 ? 1 : ref.first;
  auto lines = ReadLines(read, first, ref.last);
  if (!lines) return Refuse(kSourceRefused, fmt::format("Fernwick could not read {}.", base::Quote(clean)));
  Read out;
  out.bytes = std::move(lines->bytes);
  out.source.path = clean;
  out.source.lines = {first, lines->last};
  out.source.truncated = lines->truncated;
  return out;
}

}  // namespace

base::Error FolderMissing(std::string_view folder) {
  return base::Error(
      fmt::format("Fernwick cannot find the folder {}. It may have been moved or renamed.", BaseName(folder)),
      kFolderMissing);
}

std::string BaseName(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool HasDotPart(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start && path[start] == '.') return true;
    start = end + 1;
  }
  return false;
}

base::Result<std::vector<Source>> Expand(const base::Context& ctx, Gate& gate, gitread::Pool& pool,
                                         const std::string& folder, const std::vector<SourceRef>& refs,
                                         const PutFn& put) {
  std::vector<Source> out;
  if (refs.empty()) return out;
  if (refs.size() > kMaxSources) {
    return Refuse(kResultInvalid, fmt::format("The agent named more than {} sources.", kMaxSources));
  }
  auto info = base::Stat(folder);
  if (!info || !info->is_dir) return base::Fail(FolderMissing(folder));
  std::set<std::string> ids;
  for (const SourceRef& ref : refs) {
    TRY(ctx.Err());
    if (!UsableID(ref.id) || !ids.insert(ref.id).second) {
      return Refuse(kResultInvalid, fmt::format("The agent named a source with an unusable id {}.", base::Quote(ref.id)));
    }
    Read read;
    if (ref.kind == "git") {
      read = TRY(GitSource(ctx, gate, pool, folder, ref));
    } else if (ref.kind == "file") {
      read = TRY(FileSource(folder, ref));
    } else {
      return Refuse(kResultInvalid, fmt::format("The agent named a source of an unknown kind {}.", base::Quote(ref.kind)));
    }
    Stored stored = TRY(put(ref.id, read.bytes));
    Source s = std::move(read.source);
    s.id = ref.id;
    s.kind = ref.kind;
    s.url = std::move(stored.url);
    s.sha256 = std::move(stored.sha256);
    s.bytes = static_cast<int64_t>(read.bytes.size());
    out.push_back(std::move(s));
  }
  return out;
}

base::Result<std::vector<SourceRef>> ParseSourceRefs(const json::Value& sources) {
  std::vector<SourceRef> out;
  if (sources.IsNull()) return out;
  auto bad = [] { return Refuse(kResultInvalid, "The agent's answer names its sources in a form Fernwick cannot read."); };
  if (!sources.IsArray()) return bad();
  for (const json::Value& v : sources.array()) {
    if (!v.IsObject()) return bad();
    SourceRef r;
    for (auto [key, field] : {std::pair{"id", &r.id}, std::pair{"kind", &r.kind}, std::pair{"base", &r.base},
                              std::pair{"head", &r.head}, std::pair{"path", &r.path}}) {
      const json::Value& m = v[key];
      if (m.IsNull()) continue;
      if (!m.IsString()) return bad();
      *field = m.string();
    }
    for (auto [key, field] : {std::pair{"first", &r.first}, std::pair{"last", &r.last}}) {
      const json::Value& m = v[key];
      if (m.IsNull()) continue;
      auto n = m.AsInt();
      if (!n) return bad();
      *field = *n;
    }
    const json::Value& paths = v["paths"];
    if (!paths.IsNull()) {
      if (!paths.IsArray()) return bad();
      for (const json::Value& p : paths.array()) {
        if (!p.IsString()) return bad();
        r.paths.push_back(p.string());
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

json::Value SourcesJson(const std::vector<Source>& sources) {
  json::Value list = json::Value::MakeArray();
  for (const Source& s : sources) {
    json::Value o = json::Value::MakeObject();
    o.Set("id", s.id);
    o.Set("kind", s.kind);
    o.Set("url", s.url);
    o.Set("bytes", s.bytes);
    o.Set("sha256", s.sha256);
    o.Set("truncated", s.truncated);
    json::Value skipped = json::Value::MakeArray();
    for (const std::string& p : s.skipped) skipped.Append(p);
    o.Set("skipped", std::move(skipped));
    if (!s.base.empty()) o.Set("base", s.base);
    if (!s.head.empty()) o.Set("head", s.head);
    if (!s.path.empty()) o.Set("path", s.path);
    if (!s.lines.empty()) o.Set("lines", json::Value::MakeArray().Append(s.lines[0]).Append(s.lines[1]));
    list.Append(std::move(o));
  }
  return list;
}

}  // namespace fernwick::aitools
