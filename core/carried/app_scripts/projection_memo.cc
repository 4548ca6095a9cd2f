#include "core/carried/app_scripts/projection_memo.h"

#include <optional>
#include <utility>
#include <vector>

namespace fernwick::pageapps {
namespace {

struct Ask {
  std::string address;
  std::optional<std::string> answer;  // nothing: the tag stays as written
};

// The projection treats an empty answer as none.
std::optional<std::string> Normal(std::optional<std::string> answer) {
  if (answer && answer->empty()) return std::nullopt;
  return answer;
}

}  // namespace

struct ProjectionMemo::Entry {
  std::string page;
  std::vector<Ask> asks;  // in the order the projection asked
  bool unchanged = false;  // the result is page itself
  std::string result;      // empty when unchanged
  size_t bytes = 0;
};

ProjectionMemo::ProjectionMemo(size_t max_entries, size_t max_bytes)
    : max_entries_(max_entries), max_bytes_(max_bytes) {}

std::string ProjectionMemo::Project(const std::string& slot, std::string page, const ScriptResolver& resolver) {
  if (!resolver) return ProjectOutsideScripts(std::move(page), resolver);
  std::shared_ptr<const Entry> kept = Find(slot, page);
  // This call's answers to the kept page's addresses, in order.
  std::vector<std::optional<std::string>> answers;
  if (kept) {
    bool same = true;
    answers.reserve(kept->asks.size());
    for (const Ask& k : kept->asks) {
      answers.push_back(Normal(resolver(k.address)));
      if (answers.back() != k.answer) {
        same = false;
        break;
      }
    }
    if (same) return kept->unchanged ? std::move(page) : kept->result;
  }
  // Anew. The projection asks about the same addresses in the same order
  // for the same bytes, so the answers just had serve its first calls.
  auto e = std::make_shared<Entry>();
  e->page = page;
  size_t next = 0;
  bool in_order = kept != nullptr;
  const ScriptResolver recording = [&](std::string_view address) -> std::optional<std::string> {
    std::optional<std::string> answer;
    in_order = in_order && next < answers.size() && kept->asks[next].address == address;
    if (in_order) {
      answer = std::move(answers[next]);
    } else {
      answer = Normal(resolver(address));
    }
    next++;
    e->asks.push_back({std::string(address), answer});
    return answer;
  };
  std::string result = ProjectOutsideScripts(std::move(page), recording);
  e->unchanged = result == e->page;
  if (!e->unchanged) e->result = result;
  e->bytes = slot.size() + e->page.size() + e->result.size() + sizeof(Entry);
  for (const Ask& a : e->asks) e->bytes += sizeof(Ask) + a.address.size() + (a.answer ? a.answer->size() : 0);
  Keep(slot, std::move(e));
  return result;
}

std::shared_ptr<const ProjectionMemo::Entry> ProjectionMemo::Find(const std::string& slot, std::string_view page) {
  std::shared_ptr<const Entry> e;
  {
    std::lock_guard lk(mu_);
    auto it = index_.find(slot);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.end(), order_, it->second);
    e = it->second->second;
  }
  if (e->page != page) return nullptr;
  return e;
}

void ProjectionMemo::Keep(const std::string& slot, std::shared_ptr<const Entry> e) {
  std::lock_guard lk(mu_);
  if (auto it = index_.find(slot); it != index_.end()) DropLocked(it->second);
  // A page that would take more than an eighth of the budget is not kept.
  if (max_entries_ == 0 || e->bytes > max_bytes_ / 8) return;
  while (!order_.empty() && (index_.size() >= max_entries_ || bytes_ + e->bytes > max_bytes_))
    DropLocked(order_.begin());
  bytes_ += e->bytes;
  order_.emplace_back(slot, std::move(e));
  index_[slot] = std::prev(order_.end());
}

void ProjectionMemo::DropLocked(Order::iterator it) {
  bytes_ -= it->second->bytes;
  index_.erase(it->first);
  order_.erase(it);
}

size_t ProjectionMemo::Entries() const {
  std::lock_guard lk(mu_);
  return index_.size();
}

size_t ProjectionMemo::Bytes() const {
  std::lock_guard lk(mu_);
  return bytes_;
}

}  // namespace fernwick::pageapps
