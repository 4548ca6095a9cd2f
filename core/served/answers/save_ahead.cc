#include "core/served/answers/save_ahead.h"

#include <utility>

#include "core/shared/html_edits/markup_scan.h"
#include "core/shared/html_edits/start_tag.h"
#include "lib/base/crypto.h"
#include "lib/base/utf8.h"

namespace fernwick::servedfront {
namespace {

// The side tasks take the bytes a stretch of at most this much at a time.
constexpr size_t kHashStep = size_t{256} << 10;
constexpr size_t kWriteStep = size_t{1} << 20;

std::atomic<int> g_followed{0};

bool TakeTurn() {
  int now = g_followed.load();
  while (now < kSavesAheadAtOnce && !g_followed.compare_exchange_weak(now, now + 1)) {
  }
  return now < kSavesAheadAtOnce;
}

}  // namespace

SaveAhead::SaveAhead(std::string path, size_t size_hint)
    : path_(std::move(path)), size_hint_(size_hint), followed_(!path_.empty() && TakeTurn()) {
  if (!followed_) return;
  hashing_.emplace([this] { Hash(); });
  writing_.emplace([this] { WriteTemp(); });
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
  // (Run on the caller's thread, it would wait for bytes that come only
  // once it returns.)
  if (base::Beside::OnCaller()) return told_.Leave(0);
  base::Sha256Hasher hasher;
  while (auto bytes = told_.Next(0, kHashStep)) hasher.Update(*bytes);
  if (told_.Complete()) digest_raw_ = hasher.Final();
}

void SaveAhead::WriteTemp() {
  if (base::Beside::OnCaller()) return told_.Leave(1);
  temp_.emplace(served::AtomicTemp::Make(path_));
  if (!*temp_) return told_.Leave(1);
  while (auto bytes = told_.Next(1, kWriteStep)) {
    if (!(*temp_)->Append(*bytes)) return told_.Leave(1);
  }
  temp_whole_.store(told_.Complete());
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
  base::ArrivingBytes untold(0);
  auto read = http::ReadAllGrowing(body, size_hint_, followed_ ? told_ : untold, strip);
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
  if (!stripped_ || !temp_whole_.load() || !temp_ || !*temp_ || (*temp_)->filled() != taken_.size()) return nullptr;
  (*temp_)->HoldsAt(taken_);
  return &**temp_;
}

}  // namespace fernwick::servedfront
