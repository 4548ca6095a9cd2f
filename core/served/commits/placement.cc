// How pages are put into canonical form, split and placed on disk.
#include <unistd.h>

#include <optional>

#include <re2/re2.h>

#include "core/served/commits/commit_errors.h"
#include "core/served/commits/commit_host.h"
#include "core/served/commits/page_marks.h"
#include "core/served/commits/side_compare.h"
#include "core/served/storage/atomic_write.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/page_state_store.h"
#include "core/carried/app_scripts/projection.h"
#include "core/carried/page_runtime/projection.h"
#include "lib/base/beside.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/pass_times.h"
#include "lib/base/filepath.h"
#include "lib/base/sha256_stops.h"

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

std::string CommitHost::CanonicalForWrite(std::string restored, PageMarks* marks) const {
  const PageMarks found = MarksOf(restored);
  return CanonicalForWrite(std::move(restored), found, marks);
}

std::string CommitHost::CanonicalForWrite(std::string page, const PageMarks& found_marks, PageMarks* marks) const {
  if (marks) *marks = found_marks;
  if (!found_marks.addresses) return page;
  // Outside scripts a tab had pointed at their local copies get the
  // addresses the page was written with first.
  bool scripts_restored = false;
  std::string restored = pageapps::RestoreOutsideScripts(std::move(page), internalDir, &scripts_restored);
  auto unchanged_runtime = [&] {
    if (scripts_restored && marks) {
      *marks = MarksOf(restored);
      marks->addresses = true;
    }
    return std::move(restored);
  };
  if (!wispruntime::MayHoldLocalAddresses(restored)) return unchanged_runtime();
  std::string origin = "http://localhost/";
  std::string found;
  if (RE2::PartialMatch(restored, RuntimeOrigin(), &found)) origin = Lower(found) + "/";
  auto canon = wispruntime::CanonicalizeRuntimeHTML(restored, releases_, origin);
  if (canon.rewritten == 0 && !canon.found_map) return unchanged_runtime();
  // The rewritten page is not the one given: it is never told as holding
  // no address (so a caller taking that for "given back unchanged" is right).
  if (marks) {
    *marks = MarksOf(canon.text);
    marks->addresses = true;
  }
  return std::move(canon.text);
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

namespace {
base::PassTime page_state_pass("folder.page_state");
base::PassTime hash_pass("folder.hash");
base::PassTime write_pass("folder.write");
}  // namespace

base::Result<std::string> CommitHost::PlaceBytes(const std::string& name, const std::string& path,
                                                 std::string_view logical, std::function<base::Status()> step,
                                                 SwappedOut displaced,
                                                 std::string* digest, std::function<void()> placed,
                                                 std::optional<base::Beside>* removal, bool plain,
                                                 served::AtomicTemp* temp, std::function<void()> syncing,
                                                 const base::Sha256Stops* digest_from, std::function<void()> written) {
  // A plain page is stored as it is: the temporary is written from logical
  // itself, and nothing is given back (the caller holds the bytes).
  std::string file;
  if (!plain) {
    base::TimedPass timed(page_state_pass);
    file = TRY(served::StorePageState(base_dir_, name, logical, /*strict=*/true));
  }
  const std::string_view bytes = plain ? logical : std::string_view(file);
  // The digest is made while the temporary's bytes go to the disk; the
  // hooks hear of the bytes right before they replace the document.
  std::string made;
  std::optional<base::Beside> beside;
  auto digesting = [&] {
    base::TimedPass timed(hash_pass);
    if (digest) made = digest_from ? base::HexEncode(digest_from->DigestOf(bytes)) : base::Sha256Hex(bytes);
  };
  served::AtomicWriteOptions opts;
  opts.strict = true;
  opts.sync_dir = syncDir;
  // A large page's digest starts at once (its write is long enough to
  // hide a hand-off); a small one's once the bytes wait for the disk.
  if (digest && bytes.size() >= kLargePageBytes) beside.emplace(digesting);
  opts.syncing = [&] {
    if (!beside && (digest || syncing))
      beside.emplace([&] {
        if (syncing) syncing();
        digesting();
      });
    else if (syncing)
      syncing();
  };
  opts.written = std::move(written);
  opts.check = [&]() -> base::Status {
    if (step) TRY(step());
    if (onBeforeWrite) onBeforeWrite(RealOr(path), bytes);
    if (beside)
      beside->Wait();
    else if (digest)
      digesting();  // the write was not synced
    hooks_->MarkPending(base_dir_, name, bytes, made);
    return base::Ok();
  };
  if (displaced.heard) {
    opts.displaced = [&](std::string_view old) { return displaced.heard(old); };
    opts.displaced_expected = displaced.expected;
    opts.displaced_identity = displaced.identity;
    opts.compare = HoldsSideBySide;
  }
  opts.placed_identity = displaced.placed;
  // What the swap took out is kept as the page's next temporary (or
  // removed, see docwrite::SpareTemps) on the side task; where it cannot
  // be (it is the replaced page's version), a new one is made after the
  // answer.
  if (displaced.heard && removal)
    opts.remove_displaced = [this, removal, &path](const std::string& swapped_out) {
      removal->emplace([this, swapped_out, target = path] {
        if (!spares_.Keep(target, swapped_out)) MakeSpareLater(target);
      });
    };
  opts.placed = std::move(placed);
  // (Every return waits for the task: its destructor does.)
  opts.temp = temp;
  {
    base::TimedPass timed(write_pass);
    TRY(served::AtomicWriteFile(path, bytes, opts));
  }
  hooks_->MarkBrowserSave(name);
  if (beside) beside->Wait();
  if (digest) *digest = std::move(made);
  return file;
}

base::Result<std::optional<std::string>> CurrentLogical(const std::string& base, const std::string& name,
                                                        const std::string& path) {
  std::optional<CurrentPage> current = TRY(ReadCurrentPage(base, name, path));
  if (!current) return std::optional<std::string>();
  return std::optional<std::string>(current->composed ? std::move(*current->composed) : std::move(current->stored));
}

base::Result<std::optional<CurrentPage>> ReadCurrentPage(const std::string& base, const std::string& name,
                                                         const std::string& path) {
  std::optional<std::string> bytes = TRY(ReadBytes(path));
  if (!bytes) return std::optional<CurrentPage>();
  CurrentPage page{std::move(*bytes), std::nullopt};
  page.composed = TRY(served::ComposedDocument(base, name, page.stored));
  return std::optional<CurrentPage>(std::move(page));
}

std::string TailwindCSSName(std::string_view page) {
  // Every name this finds lies in a link through "/tailwindcss/".
  if (page.find(kStylesheetMarker) == std::string_view::npos) return "";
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
