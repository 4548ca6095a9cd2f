// How pages are put into canonical form, split and placed on disk.
#include <unistd.h>

#include <optional>

#include <re2/re2.h>

#include "core/commits/beside_task.h"
#include "core/commits/commit_errors.h"
#include "core/commits/commit_host.h"
#include "core/served/atomic_write.h"
#include "core/served/page_split.h"
#include "core/served/page_state_store.h"
#include "core/wispruntime/projection.h"
#include "lib/base/crypto.h"
#include "lib/base/filepath.h"
#include "lib/base/file_util.h"

namespace fernwick::commits {
namespace {

// The first loopback page-runtime address of a page, up to "/_/wispjs/".
const RE2& RuntimeOrigin() {
  static const RE2 re(
      R"re((?i)(https?://(?:localhost|[^/:\s"'<>]+\.localhost|127\.\d{1,3}\.\d{1,3}\.\d{1,3}|\[::1\])(?::\d{1,5})?)/_/wispjs/)re");
  return re;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string RealOr(const std::string& path) {
  auto real = base::filepath::EvalSymlinks(path);
  return real ? *real : path;
}

}  // namespace

std::string CommitHost::CanonicalForWrite(std::string_view html, bool* no_addresses) const {
  // Outside scripts projected to local copies are authored as they stand.
  std::string restored(html);
  const bool none = !wispruntime::MayHoldLocalAddresses(restored);
  if (no_addresses) *no_addresses = none;
  if (none) return restored;
  std::string origin = "http://localhost/";
  std::string found;
  if (RE2::PartialMatch(restored, RuntimeOrigin(), &found)) origin = Lower(found) + "/";
  auto canon = wispruntime::CanonicalizeRuntimeHTML(restored, releases_, origin);
  if (canon.rewritten > 0 || canon.found_map) return std::move(canon.text);
  return restored;
}

base::Result<std::pair<std::string, std::string>> CommitHost::SplitWrite(const std::string& name, std::string html,
                                                                        bool compose_from_stored) const {
  // A page without a block-editor region neither splits nor composes.
  if (!served::MayHoldRegion(html)) {
    std::string file = html;
    return std::pair{std::move(file), std::move(html)};
  }
  auto [file, record] = served::SplitPage(html);
  if (record) {
    std::string logical = served::ComposePage(file, record);
    return std::pair{std::move(file), std::move(logical)};
  }
  if (!compose_from_stored) return std::pair{file, file};
  std::string logical = TRY(served::LogicalDocument(base_dir_, name, file));
  return std::pair{std::move(file), std::move(logical)};
}

std::string CommitHost::ProjectLiveHTML(const std::string& name, const std::string& path,
                                        std::string_view html) const {
  if (!appScripts) return std::string(html);
  std::string_view rel = name;
  if (rel.starts_with('/')) rel.remove_prefix(1);
  const std::string url = "http://" + (publicHost.empty() ? std::string("localhost") : publicHost) + "/" +
                          std::string(rel);
  return appScripts(RealOr(path), html, url);
}

base::Result<std::string> CommitHost::PlaceBytes(const std::string& name, const std::string& path,
                                                 std::string_view logical, std::function<base::Status()> step,
                                                 std::function<void(std::string_view)> displaced,
                                                 std::string* digest, std::function<void()> placed,
                                                 std::optional<BesideTask>* removal, bool plain,
                                                 served::AtomicTemp* temp) {
  std::string file =
      plain ? std::string(logical) : TRY(served::StorePageState(base_dir_, name, logical, /*strict=*/true));
  // The digest is made beside the temporary's write; the hooks hear of the
  // bytes right before they replace the document.
  std::string made;
  std::optional<BesideTask> hashing;
  if (digest) hashing.emplace([&] { made = base::Sha256Hex(file); });
  served::AtomicWriteOptions opts;
  opts.strict = true;
  opts.sync_dir = syncDir;
  opts.check = [&]() -> base::Status {
    if (step) TRY(step());
    if (onBeforeWrite) onBeforeWrite(RealOr(path), file);
    if (hashing) hashing->Wait();
    hooks_->MarkPending(base_dir_, name, file, made);
    return base::Ok();
  };
  if (displaced) opts.displaced = [&](std::string_view old) { displaced(old); };
  if (displaced && removal)
    opts.remove_displaced = [removal](const std::string& swapped_out) {
      removal->emplace([swapped_out] { ::unlink(swapped_out.c_str()); });
    };
  opts.placed = std::move(placed);
  opts.temp = temp;
  TRY(served::AtomicWriteFile(path, file, opts));
  hooks_->MarkBrowserSave(name);
  if (hashing) hashing->Wait();
  if (digest) *digest = std::move(made);
  return file;
}

base::Result<std::optional<std::string>> CurrentLogical(const std::string& base, const std::string& name,
                                                        const std::string& path) {
  auto current = TRY(ReadFile(path));
  if (!current) return std::optional<std::string>();
  return std::optional<std::string>(TRY(served::LogicalDocument(base, name, current->Bytes)));
}

std::string TailwindCSSName(std::string_view page) {
  // Every name this finds lies in a link through "/tailwindcss/".
  if (page.find("/tailwindcss/") == std::string_view::npos) return "";
  static const RE2 href(R"re((?i)[\s"'/]href\s*=\s*(?:"([^"']*)"|'([^"']*)'))re");
  static const RE2 css(R"re(^(?:https?://[^/]+)?/tailwindcss/([^?#]+)\.css(?:[?#].*)?$)re");
  re2::StringPiece in(page.data(), page.size());
  std::string dq, sq;
  while (RE2::FindAndConsume(&in, href, &dq, &sq)) {
    const std::string& value = dq.empty() ? sq : dq;
    std::string name;
    if (RE2::FullMatch(value, css, &name)) return name;
    dq.clear();
    sq.clear();
  }
  return "";
}

}  // namespace fernwick::commits
