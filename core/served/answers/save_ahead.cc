#include "core/served/answers/save_ahead.h"

#include <atomic>
#include <utility>

#include "core/shared/html_edits/markup_scan.h"
#include "core/shared/html_edits/start_tag.h"
#include "lib/base/crypto.h"
#include "lib/base/pass_times.h"
#include "lib/base/utf8.h"

namespace fernwick::servedfront {
namespace {

// The side tasks take the bytes a stretch of at most this much at a time.
constexpr size_t kHashStep = size_t{256} << 10;
constexpr size_t kWriteStep = size_t{1} << 20;

std::atomic<int> g_followed{0};

base::PassTime hash_pass("folder.hash_ahead");
base::PassTime write_pass("folder.write_ahead");

bool TakeTurn() {
  int now = g_followed.load();
  while (now < kSavesAheadAtOnce && !g_followed.compare_exchange_weak(now, now + 1)) {
  }
  return now < kSavesAheadAtOnce;
}

}  // namespace

SaveAhead::SaveAhead(std::string path, size_t size_hint, bool follow, docwrite::SpareTemps* spares)
    : path_(std::move(path)),
      size_hint_(size_hint),
      spares_(spares),
      followed_(!path_.empty() && follow && TakeTurn()) {
  if (path_.empty()) return;
  // (Work run here, on the caller's thread, where no thread could take it,
  // would wait for bytes that come only once it returns: it does nothing.
  // Work a thread had not taken up by the time it is waited for runs on the
  // waiting thread once the bytes are all there.)
  starting_ = true;
  if (followed_) hashing_.emplace([this] { Hash(); });
  writing_.emplace([this] { WriteTemp(); });
  starting_ = false;
}

SaveAhead::~SaveAhead() {
  EndSideWork();
  if (followed_) g_followed.fetch_sub(1);
}

void SaveAhead::EndSideWork() {
  // (A read that never came ends what was told, so the side tasks end.)
  told_.End(read_);
  hashing_.reset();
  writing_.reset();
}

void SaveAhead::Hash() {
  if (base::Beside::OnCaller() && starting_) return told_.Leave(0);
  base::TimedPass timed(hash_pass);
  base::Sha256Hasher hasher;
  while (auto bytes = told_.Next(0, kHashStep)) hasher.Update(*bytes);
  if (told_.Complete()) digest_raw_ = hasher.Final();
}

void SaveAhead::WriteTemp() {
  if (base::Beside::OnCaller() && starting_) return told_.Leave(1);
  base::TimedPass timed(write_pass);
  temp_.emplace(served::AtomicTemp::Make(path_, spares_));
  if (!followed_) return;
  if (!*temp_) return told_.Leave(1);
  while (auto bytes = told_.Next(1, kWriteStep)) {
    if (!(*temp_)->Append(*bytes)) return told_.Leave(1);
  }
}

base::Status SaveAhead::Read(http::Reader& body) {
  auto strip = [this](std::string& first) {
    // The start tag whole in the first block: the strip of the page would
    // look at nothing past it (markup_scan.h reads on only as far as it
    // finds the tag), so stripping the block is stripping the page.
    const std::optional<htmlutil::TagSpan> tag = htmlutil::FindHtmlStartTag(first);
    if (!tag) return;
    stripped_utf8_ = base::ValidUTF8(std::string_view(first).substr(0, tag->close + 1));
    first = htmlutil::StripToken(std::move(first));
    stripped_ = true;
  };
  // (Not followed, nobody takes what is told.)
  auto read = http::ReadAllGrowing(body, size_hint_, told_, strip);
  if (!read) return base::Fail(read.error());
  page_ = std::move(*read);
  read_ = true;
  return base::Ok();
}

std::string SaveAhead::TakePage() {
  EndSideWork();
  taken_ = page_;
  if (stripped_ && told_.Complete() && !digest_raw_.empty())
    digest_ = std::make_shared<const base::Sha256Stops>(taken_, std::move(digest_raw_));
  return std::move(page_);
}

served::AtomicTemp* SaveAhead::Temp() {
  if (!temp_ || !*temp_) return nullptr;
  // A followed page's temporary holds the whole page (every byte came and
  // was written), or is of no use.
  if (followed_ && (!stripped_ || !told_.Complete())) return nullptr;
  if ((*temp_)->filled() != (followed_ ? taken_.size() : 0)) return nullptr;
  (*temp_)->HoldsAt(taken_);
  return &**temp_;
}

}  // namespace fernwick::servedfront
