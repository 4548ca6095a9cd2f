#include "core/trust/capability_gate/gate.h"

#include "lib/base/chan.h"
#include "lib/base/filepath.h"

namespace fernwick::pagegate {

namespace fp = base::filepath;

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kInstalledAppText =
    "This HTML file is an installed app, so it runs only through its own app rules.";
constexpr std::string_view kSharedFolderText =
    "Access is off for pages in this folder while Fernwick asks before new code here runs, because someone else "
    "can change the files. Turn that off in Settings \u203a Folders to continue.";
constexpr std::string_view kTooBigText =
    "This folder is too big to check for downloaded HTML files, so its pages can't use this capability. Move the "
    "page to a smaller folder.";
constexpr std::string_view kRefusedText =
    "Access is off in this folder while it holds a downloaded HTML file you did not confirm as yours.";
constexpr std::string_view kManyText =
    "Access is off in this folder while it holds %d downloaded HTML files. Move them out, or keep the page in "
    "another folder.";
constexpr std::string_view kAppText =
    "Access is off in this folder while it holds %s, an app you installed from elsewhere. Move it out of the "
    "folder to continue here.";
constexpr std::string_view kCannotAskText =
    "Access is off in this folder while it holds %s, a downloaded file Fernwick cannot ask you about. Move it out "
    "of the folder to continue here.";
constexpr std::string_view kUnpinnedText =
    "This page loads %s from another site in a way Fernwick cannot keep a copy of. Load it with a plain script tag "
    "from an https address, or save it beside the page.";
constexpr std::string_view kWhyText =
    "A page in this folder wants to use a local capability. Access stays off here while the downloaded HTML file "
    "%s is in the folder. Confirm it is yours if you made it.";

// At most this many folder scans (and quiet folders) are kept; stale ones go first.
constexpr size_t kMaxScans = 1024;
// Files past this many are refused without a question.
constexpr size_t kMaxQuestions = 3;

std::string Or(const std::string& own, std::string_view def) { return own.empty() ? std::string(def) : own; }

// The text with its first "%s" or "%d" replaced by value ("%%" is "%").
std::string FormatOne(std::string_view text, std::string_view value) {
  std::string out;
  bool done = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      char v = text[i + 1];
      if (v == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if (!done && (v == 's' || v == 'd')) {
        out.append(value);
        done = true;
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string FolderKey(const std::string& folder) { return std::string("folder") + '\0' + folder; }

Answer Allow() { return {}; }

}  // namespace

// One claim conversation per folder: a token in a one-place queue.
struct Gate::Slot {
  base::Chan<char> token{1};
  int users = 0;
};

Gate::Gate(Host& host, base::Clock* clock, std::chrono::nanoseconds quiet_for, std::chrono::nanoseconds scan_keep)
    : host_(host),
      clock_(clock ? clock : &base::SystemClock()),
      quiet_for_(quiet_for > 0ns ? quiet_for : std::chrono::nanoseconds(60s)),
      scan_keep_(scan_keep > 0ns ? scan_keep : std::chrono::nanoseconds(10s)) {}

std::chrono::steady_clock::time_point Gate::Now() const { return clock_->Monotonic(); }

Decision Gate::Check(const base::Context& ctx, const pagecall::Ref& ref, const Need& need) {
  Decision d;
  // A served folder hands over the page's path resolved already.
  d.result.path = ref.resolved ? ref.path : host_.CanonicalPath(ref.path);
  const std::string& page = d.result.path;
  if (need.refuse_apps && host_.InstalledAppOwner(page)) {
    d.answer = {std::string(kInvalid), Or(need.installed_app_text, kInstalledAppText)};
    return d;
  }
  if (need.refuse_shared && host_.SharedOn(page)) {
    d.answer = {std::string(kSharedFolder), Or(need.shared_folder_text, kSharedFolderText)};
    return d;
  }
  if (need.need_trusted) {
    auto owner = host_.DecideOwnerResolved(page);
    if (!owner) {
      d.answer = {std::string(kIOError), ""};
      return d;
    }
    d.result.owner = owner->owner;
    d.result.mark = owner->mark;
    if (!pageapps::Yours(owner->owner)) {
      d.answer = {std::string(kCallerUntrusted), ""};
      return d;
    }
  }
  if (need.folder_rule && !ref.root.empty()) {
    // A served folder may hand over its canonical path with the page's.
    const std::string folder = ref.canonical_root.empty() ? host_.CanonicalPath(ref.root) : ref.canonical_root;
    d.answer = FolderGateAt(ctx, page, folder, need);
    if (!d.answer.code.empty()) return d;
  }
  if (need.pinned) d.answer = CheckPinnedAt(ctx, ref, page, need.fetch_pinned, need.unpinned_text);
  return d;
}

Answer Gate::FolderGate(const base::Context& ctx, const std::string& page_path, const std::string& folder_path,
                        const Need& need) {
  if (folder_path.empty()) return Allow();
  return FolderGateAt(ctx, host_.CanonicalPath(page_path), host_.CanonicalPath(folder_path), need);
}

Answer Gate::FolderGateAt(const base::Context& ctx, const std::string& page, const std::string& folder,
                          const Need& need) {
  if (folder.empty()) return Allow();
  if (!need.ask_folder_claim) {
    Downloads d = DownloadedPagesCached(folder);
    if (!d.complete) return {std::string(kFolderDownloads), Or(need.folder_too_big_text, kTooBigText)};
    for (const auto& f : d.files)
      if (host_.CanonicalPath(f) != page)
        return {std::string(kFolderDownloads), Or(need.folder_refused_text, kRefusedText)};
    return Allow();
  }

  std::string key = FolderKey(folder);
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lk(mu_);
    auto& s = asking_[key];
    if (!s) s = std::make_shared<Slot>();
    s->users++;
    slot = s;
  }
  auto release = [&](bool held) {
    if (held) slot->token.TryRecv();
    std::lock_guard lk(mu_);
    if (--slot->users == 0) {
      auto it = asking_.find(key);
      if (it != asking_.end() && it->second == slot) asking_.erase(it);
    }
  };
  if (!slot->token.Send('t', ctx)) {
    release(false);
    return {std::string(kDismissed), ""};
  }
  bool quiet = false;
  Answer a = FolderRule(ctx, page, folder, need, &quiet);
  if (quiet) {
    std::lock_guard lk(mu_);
    auto now = Now();
    if (quiet_.size() >= kMaxScans) std::erase_if(quiet_, [&](const auto& e) { return e.second <= now; });
    quiet_[key] = now + quiet_for_;
  }
  release(true);
  return a;
}

Answer Gate::FolderRule(const base::Context& ctx, const std::string& page, const std::string& folder,
                        const Need& need, bool* quiet) {
  Downloads d = DownloadedPagesCached(folder);
  if (!d.complete) return {std::string(kFolderDownloads), Or(need.folder_too_big_text, kTooBigText)};
  std::vector<std::string> others;
  for (const auto& f : d.files)
    if (host_.CanonicalPath(f) != page) others.push_back(f);
  std::string key = FolderKey(folder);
  {
    std::lock_guard lk(mu_);
    if (others.empty()) {
      quiet_.erase(key);
      return Allow();
    }
    auto it = quiet_.find(key);
    if (it != quiet_.end()) {
      if (it->second > Now()) return {std::string(kFolderDownloads), Or(need.folder_refused_text, kRefusedText)};
      quiet_.erase(it);
    }
  }
  if (others.size() > kMaxQuestions)
    return {std::string(kFolderDownloads),
            FormatOne(Or(need.folder_many_text, kManyText), std::to_string(others.size()))};
  for (const auto& f : others) {
    auto app = host_.InstalledAppOwner(f);
    if (app && !pageapps::Yours(*app))
      return {std::string(kFolderDownloads), FormatOne(Or(need.folder_app_text, kAppText), fp::Base(f))};
    if (!host_.ClaimAskable(f))
      return {std::string(kFolderDownloads), FormatOne(Or(need.folder_cannot_ask_text, kCannotAskText), fp::Base(f))};
  }
  for (const auto& f : others) {
    std::string question = FormatOne(Or(need.folder_why_text, kWhyText), fp::Base(f));
    if (!host_.AskClaimFor(ctx, f, question)) {
      *quiet = !ctx.Done();
      return {std::string(kFolderDownloads), Or(need.folder_refused_text, kRefusedText)};
    }
    InvalidateFolder(folder);
  }
  return Allow();
}

Answer Gate::CheckPinned(const base::Context& ctx, const pagecall::Ref& ref, const std::string& page, bool fetch,
                         const std::string& unpinned_text) {
  return CheckPinnedAt(ctx, ref, host_.CanonicalPath(page), fetch, unpinned_text);
}

Answer Gate::CheckPinnedAt(const base::Context& ctx, const pagecall::Ref& ref, const std::string& page, bool fetch,
                           const std::string& unpinned_text) {
  auto unpinned = host_.PageUnpinned(ctx, page, ref.document_url, fetch);
  if (!unpinned) return {std::string(kIOError), ""};
  if (unpinned->empty()) return Allow();
  return {std::string(kUnpinnedScript), FormatOne(Or(unpinned_text, kUnpinnedText), unpinned->front())};
}

Downloads Gate::DownloadedPagesCached(const std::string& folder) {
  uint64_t gen;
  {
    std::lock_guard lk(mu_);
    gen = gen_;
    auto it = folders_.find(folder);
    if (it != folders_.end() && Now() - it->second.at < scan_keep_) return it->second.downloads;
  }
  Downloads d = host_.DownloadedPages(folder);
  std::lock_guard lk(mu_);
  if (gen_ != gen) return d;
  auto now = Now();
  if (folders_.size() >= kMaxScans) {
    std::erase_if(folders_, [&](const auto& e) { return now - e.second.at >= scan_keep_; });
    if (folders_.size() >= kMaxScans) folders_.clear();
  }
  folders_[folder] = Scan{d, now};
  return d;
}

void Gate::ClearQuiet() {
  std::lock_guard lk(mu_);
  quiet_.clear();
}

void Gate::InvalidateFolder(const std::string& folder) {
  if (folder.empty()) return;
  std::string canon = host_.CanonicalPath(folder);
  std::lock_guard lk(mu_);
  gen_++;
  folders_.erase(canon);
}

void Gate::InvalidateFolders() {
  std::lock_guard lk(mu_);
  gen_++;
  folders_.clear();
}

}  // namespace fernwick::pagegate
