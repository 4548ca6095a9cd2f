#include "core/trust/code_identity/scope.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/trust/code_identity/code_list.h"
#include "core/trust/code_identity/walk.h"
#include "lib/base/strings.h"

namespace fernwick::codeset {

namespace {

// The flags that come down to the children of n.
Flags FlagsBelow(const html::Node* n, const Facts& facts) {
  std::vector<const html::Node*> chain;
  for (const html::Node* p = n; p != nullptr; p = Up(p)) {
    if (p->is_element()) chain.push_back(p);
  }
  Flags f = facts.Root();
  std::string buf;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) f = Apply(*it, NameOf(*it, buf), f, facts);
  return f;
}

// As FlagsBelow, taking the flags below the nodes on the way up from memo
// and leaving them there.
Flags FlagsBelowKept(const html::Node* n, const Facts& facts,
                     std::unordered_map<const html::Node*, Flags>& memo) {
  std::vector<const html::Node*> chain;
  Flags f = facts.Root();
  for (const html::Node* p = n; p != nullptr; p = Up(p)) {
    if (auto it = memo.find(p); it != memo.end()) {
      f = it->second;
      break;
    }
    chain.push_back(p);
  }
  std::string buf;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if ((*it)->is_element()) f = Apply(*it, NameOf(*it, buf), f, facts);
    memo.emplace(*it, f);
  }
  return f;
}

class Collect : public PartSink {
 public:
  explicit Collect(std::vector<CodePart>* out) : out_(out) {}
  void Part(const html::Node* el, std::string_view encoded, Fields*) override {
    out_->push_back(CodePart{std::string(encoded), el});
  }
  void Unpinned(const html::Node* el, std::string source) override {
    out_->push_back(CodePart{Encode({"unpinned", std::move(source)}), el});
  }

 private:
  std::vector<CodePart>* out_;
};

// True when the bytes hold word in any letter case.
bool HoldsFolded(std::string_view bytes, std::string_view word) {
  if (word.empty()) return true;
  char c = word[0];
  char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (char first : {lower, upper}) {
    for (size_t at = bytes.find(first); at != std::string_view::npos; at = bytes.find(first, at + 1)) {
      if (base::EqualFold(bytes.substr(at, word.size()), word)) return true;
    }
  }
  return false;
}

// What MayWiden looks for besides the Quarl root's name.
constexpr std::string_view kNumericReference = "&#";
constexpr std::string_view kExec = "exec";
constexpr std::string_view kUnicodeEscape = "\\u";

// True when the bytes hold "exec": found by its rarer letter x, which
// memchr finds far faster than a general substring search.
bool HoldsExec(std::string_view bytes) {
  const char* data = bytes.data();
  const size_t size = bytes.size();
  for (size_t at = 1; at + 2 < size;) {
    const void* x = std::memchr(data + at, 'x', size - 2 - at);
    if (x == nullptr) return false;
    at = static_cast<size_t>(static_cast<const char*>(x) - data);
    if (data[at - 1] == 'e' && data[at + 1] == 'e' && data[at + 2] == 'c') return true;
    ++at;
  }
  return false;
}

}  // namespace

struct AboveMemo::State {
  std::unordered_map<const html::Node*, Flags> below;
};

AboveMemo::AboveMemo() : state_(std::make_unique<State>()) {}
AboveMemo::~AboveMemo() = default;
void AboveMemo::Clear() { state_->below.clear(); }

bool Scope::MayWiden(std::string_view source) {
  // Markup spells letters only as themselves or as numeric references, and
  // a tool artifact may spell them with \u escapes; names and texts that
  // make Quarl scopes or `.exec` references need them.
  if (source.find(kNumericReference) != std::string_view::npos) return true;
  return HoldsFolded(source, Codes().quarl_root) || HoldsExec(source) ||
         source.find(kUnicodeEscape) != std::string_view::npos;
}

size_t Scope::MayWidenReach() {
  return std::max({kNumericReference.size(), Codes().quarl_root.size(), kExec.size(), kUnicodeEscape.size()});
}

Scope::Scope(const html::Node* root, std::string_view source) : facts_(std::make_unique<Facts>()) {
  if (!source.empty() && !MayWiden(source)) return;
  FindFacts(root, *facts_);
}

Scope::Scope(const html::Node* root, bool may_widen) : facts_(std::make_unique<Facts>()) {
  if (may_widen) FindFacts(root, *facts_);
}

Scope::~Scope() = default;

bool Scope::Quarl(const html::Node* el) const { return FlagsBelow(el, *facts_).quarl; }

bool Scope::CodeAttr(const html::Node* el, std::string_view name) const {
  const CodeList& codes = Codes();
  if (codes.CodeAttr(name, false) || facts_->Reached(name)) return true;
  return codes.IsQuarlAttr(name) && Quarl(el);
}

bool Scope::Reached(std::string_view name) const { return facts_->Reached(name); }

void Scope::Parts(const html::Node* node, std::vector<CodePart>* out,
                  const std::function<bool(const html::Node*)>& skip) const {
  Parts(node, out, skip, nullptr);
}

void Scope::Parts(const html::Node* node, std::vector<CodePart>* out,
                  const std::function<bool(const html::Node*)>& skip, AboveMemo* memo) const {
  const html::Node* up = Up(node);
  Flags above = facts_->Root();
  if (up != nullptr) above = memo != nullptr ? FlagsBelowKept(up, *facts_, memo->state_->below) : FlagsBelow(up, *facts_);
  Collect sink(out);
  std::function<bool(const html::Node*)> but_node;
  if (skip) but_node = [&](const html::Node* n) { return n != node && skip(n); };
  Walk(node, above, *facts_, sink, nullptr, but_node);
}

}  // namespace fernwick::codeset
