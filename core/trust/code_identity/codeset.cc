#include "core/trust/code_identity/codeset.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "core/trust/code_identity/walk.h"
#include "lib/base/crypto.h"
#include "lib/base/quote.h"
#include "lib/html/lean.h"

namespace fernwick::codeset {

namespace {

base::Result<std::unique_ptr<html::Document>> ParsePage(std::string_view document) {
  if (document.starts_with("\xFE\xFF") || document.starts_with("\xFF\xFE")) {
    return base::Fail("codeset: the file starts with a UTF-16 byte order mark");
  }
  return html::ParseLean(document);
}

std::string QuotedList(const Fields& f, size_t from) {
  std::string out;
  for (size_t i = from; i + 1 < f.size(); i += 2) out += " " + f[i] + "=" + base::Quote(f[i + 1]);
  return out;
}

std::string Readable(const Fields& f) {
  const std::string& kind = f[0];
  if (kind == "tag") return "tag " + f[1] + QuotedList(f, 2);
  if (kind == "tool") {
    std::string out = "tool";
    for (size_t i = 1; i + 1 < f.size(); i += 2) {
      if (!f[i + 1].empty()) out += "\n" + f[i] + ": " + f[i + 1];
    }
    return out;
  }
  if (kind == "script") return "script" + QuotedList(f, 2) + (f[1].empty() ? "" : "\n" + f[1]);
  if (kind == "data-script") return "data-script" + (f[1].empty() ? "" : "\n" + f[1]);
  return f[1] + " " + f[2] + "=" + base::Quote(f[3]);
}

// The second form of a whole page: its distinct parts and unpinned sources.
class PageSink : public PartSink {
 public:
  explicit PageSink(std::vector<Fields>* readable) : readable_(readable) {}
  void Part(const html::Node*, std::string_view encoded, Fields* fields) override {
    if (seen_.contains(encoded)) return;
    seen_.insert(Keep(encoded));
    if (readable_ != nullptr && fields != nullptr) readable_->push_back(std::move(*fields));
  }
  void Unpinned(const html::Node*, std::string source) override { unpinned_.push_back(std::move(source)); }
  bool Readable() const override { return readable_ != nullptr; }

  void Finish(Set& set) {
    std::vector<std::string_view> parts(seen_.begin(), seen_.end());
    std::sort(parts.begin(), parts.end());
    base::Sha256Hasher h;
    h.Update("15:wisp-codeset-v2,");
    for (std::string_view p : parts) {
      h.Update(std::to_string(p.size()));
      h.Update(":");
      h.Update(p);
      h.Update(",");
    }
    set.HashV2 = h.FinalHex();
    set.PartsV2 = static_cast<int>(parts.size());
    set.UnpinnedV2 = std::move(unpinned_);
  }

 private:
  // A copy of a part that lives as long as the sink: parts are kept in
  // blocks, not one allocation each.
  std::string_view Keep(std::string_view part) {
    if (part.size() > left_) {
      size_t size = std::max<size_t>(kBlock, part.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      next_ = blocks_.back().get();
      left_ = size;
    }
    std::copy(part.begin(), part.end(), next_);
    std::string_view kept(next_, part.size());
    next_ += part.size();
    left_ -= part.size();
    return kept;
  }

  static constexpr size_t kBlock = 64 << 10;
  std::vector<Fields>* readable_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  std::unordered_set<std::string_view> seen_;
  std::vector<std::string> unpinned_;
};

}  // namespace

base::Result<Set> Of(std::string_view document) {
  auto doc = ParsePage(document);
  if (!doc) return base::Fail(doc.error());
  return OfTree((*doc)->root(), document);
}

Set OfTree(const html::Node* root, std::string_view source) {
  Facts facts;
  Set set;
  PageSink sink(nullptr);
  WalkPage(root, source, facts, sink, &set);
  sink.Finish(set);
  return set;
}

base::Result<std::vector<std::string>> PartsV2(std::string_view document) {
  auto doc = ParsePage(document);
  if (!doc) return base::Fail(doc.error());
  const html::Node* root = (*doc)->root();
  Facts facts;
  FindFacts(root, facts);
  Set set;
  std::vector<Fields> parts;
  PageSink sink(&parts);
  Walk(root, facts.Root(), facts, sink, nullptr);
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const Fields& f : parts) out.push_back(Readable(f));
  return out;
}

std::string_view PartKind(std::string_view readable) {
  std::string_view line = readable.substr(0, readable.find('\n'));
  if (line == "script" || line == "data-script" || line == "tool" || line.starts_with("script ") ||
      line.starts_with("tool ")) {
    return "script";
  }
  if (line.starts_with("tag ")) return "tag";
  return "attr";
}

}  // namespace fernwick::codeset
