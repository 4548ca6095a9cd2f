#include "core/agents/git_read/commits.h"

#include <cstring>
#include <queue>
#include <unordered_map>

#include "core/agents/git_read/errors.h"
#include "core/agents/git_read/references.h"
#include "core/agents/git_read/valid.h"
#include "lib/base/utf8.h"

namespace fernwick::gitread {

namespace {

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The commit a full reference name gives, following symbolic references;
// an annotated tag gives the commit it tags. nullptr when the name gives no
// commit; an error when its object cannot be read.
base::Result<GitPtr<git_commit>> CommitNamed(git_repository* repo, const std::string& ref_name) {
  GitPtr<git_reference> resolved = TRY(ResolveReference(repo, ref_name));
  if (!resolved) return nullptr;
  const git_oid* target = git_reference_target(resolved.get());
  if (!target) return nullptr;
  git_object* obj_raw = nullptr;
  if (int rc = git_object_lookup(&obj_raw, repo, target, GIT_OBJECT_ANY); rc < 0)
    return std::unexpected(GitError(rc));
  GitPtr<git_object> obj(obj_raw);
  git_oid commit_id;
  if (git_object_type(obj.get()) == GIT_OBJECT_COMMIT) {
    git_oid_cpy(&commit_id, git_object_id(obj.get()));
  } else if (git_object_type(obj.get()) == GIT_OBJECT_TAG) {
    auto* tag = reinterpret_cast<git_tag*>(obj.get());
    if (git_tag_target_type(tag) != GIT_OBJECT_COMMIT) return nullptr;
    git_oid_cpy(&commit_id, git_tag_target_id(tag));
  } else {
    return nullptr;
  }
  git_commit* commit = nullptr;
  if (int rc = git_commit_lookup(&commit, repo, &commit_id); rc < 0) return std::unexpected(GitError(rc));
  return GitPtr<git_commit>(commit);
}

struct OidHash {
  size_t operator()(const git_oid& id) const {
    size_t h;
    std::memcpy(&h, id.id, sizeof h);
    return h;
  }
};
struct OidEq {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};

enum Colour : uint8_t { kNone = 0, kWanted = 1, kExcluded = 2 };

struct Node {
  Colour colour = kNone;
  Colour processed = kNone;
  int64_t time = 0;  // committer time
  std::vector<git_oid> parents;
};

struct Entry {
  git_oid id;
  int64_t time;
};

// Newest committer time first; equal times by hash, lowest first.
struct Later {
  bool operator()(const Entry& a, const Entry& b) const {
    if (a.time != b.time) return a.time < b.time;
    return git_oid_cmp(&a.id, &b.id) > 0;
  }
};

class Walk {
 public:
  Walk(git_repository* repo, const base::Context& ctx, int limit) : repo_(repo), ctx_(ctx), limit_(limit) {}

  base::Result<std::vector<Commit>> Run(git_commit* base, git_commit* head) {
    Push(Load(base), kExcluded);
    const git_oid head_id = Load(head);
    if (nodes_.find(head_id)->second.colour == kNone) {
      Push(head_id, kWanted);
      pending_ = 1;
    }
    size_t processed = 0;
    int quiet = -1;
    while (!queue_.empty()) {
      Entry e = queue_.top();
      queue_.pop();
      Node& node = nodes_.find(e.id)->second;
      const Colour c = node.colour;
      if (node.processed == c) continue;
      node.processed = c;
      if (processed++ % 100 == 0) TRY(ctx_.Err());
      if (c == kWanted) {
        TRY(Append(e.id));
        if (static_cast<int>(out_.size()) >= limit_) break;
        --pending_;
      }
      const std::vector<git_oid> parents = node.parents;
      for (const git_oid& p : parents) {
        auto it = nodes_.find(p);
        if (it == nodes_.end()) {
          git_commit* raw = nullptr;
          if (int rc = git_commit_lookup(&raw, repo_, &p); rc < 0) return std::unexpected(GitError(rc));
          GitPtr<git_commit> parent(raw);
          Push(Load(parent.get()), c);
          if (c == kWanted) ++pending_;
        } else if (it->second.colour < c) {
          it->second.colour = c;
          queue_.push(Entry{p, it->second.time});
          --pending_;
        }
      }
      if (pending_ != 0) {
        quiet = -1;
      } else {
        quiet = quiet < 0 ? 0 : quiet + 1;
        if (quiet > 5) break;
      }
    }
    return std::move(out_);
  }

 private:
  // Enters a commit without a colour yet; gives its id.
  git_oid Load(git_commit* c) {
    const git_oid id = *git_commit_id(c);
    auto [it, fresh] = nodes_.try_emplace(id);
    if (fresh) {
      it->second.time = git_commit_time(c);
      const unsigned n = git_commit_parentcount(c);
      for (unsigned i = 0; i < n; ++i) it->second.parents.push_back(*git_commit_parent_id(c, i));
    }
    return id;
  }
  void Push(const git_oid& id, Colour c) {
    Node& n = nodes_.find(id)->second;
    n.colour = c;
    queue_.push(Entry{id, n.time});
  }
  base::Status Append(const git_oid& id) {
    git_commit* raw = nullptr;
    if (int rc = git_commit_lookup(&raw, repo_, &id); rc < 0) return std::unexpected(GitError(rc));
    GitPtr<git_commit> c(raw);
    const git_signature* author = git_commit_author(c.get());
    const char* message = git_commit_message(c.get());
    out_.push_back(Commit{Hex(id), Subject(message ? message : ""), author && author->name ? author->name : "",
                          author ? author->when.time : 0, author ? author->when.offset : 0});
    return base::Ok();
  }

  git_repository* repo_;
  const base::Context& ctx_;
  const int limit_;
  std::unordered_map<git_oid, Node, OidHash, OidEq> nodes_;
  std::priority_queue<Entry, std::vector<Entry>, Later> queue_;
  std::vector<Commit> out_;
  int64_t pending_ = 0;
};

}  // namespace

std::string Subject(std::string_view message) {
  std::string_view s = TrimSpace(message);
  s = TrimSpace(s.substr(0, s.find('\n')));
  if (s.size() <= 300) return std::string(s);
  s = s.substr(0, 300);
  std::string out;
  while (!s.empty()) {
    const base::DecodedRune r = base::DecodeRune(s);
    if (!(r.rune == base::kRuneError && r.size == 1)) out.append(s.substr(0, r.size));
    s.remove_prefix(r.size);
  }
  return out;
}

base::Result<GitPtr<git_commit>> CommitAt(git_repository* repo, std::string_view name) {
  const std::string n(name);
  if (n == "HEAD")
    if (auto c = TRY(CommitNamed(repo, "HEAD"))) return c;
  for (const char* prefix : {"refs/heads/", "refs/remotes/", "refs/tags/"})
    if (auto c = TRY(CommitNamed(repo, prefix + n))) return c;
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, repo, n.c_str()) < 0) return std::unexpected(ErrNoSuchRef(name));
  GitPtr<git_object> obj(raw);
  git_object* peeled = nullptr;
  if (git_object_peel(&peeled, obj.get(), GIT_OBJECT_COMMIT) < 0) return std::unexpected(ErrNoSuchRef(name));
  return GitPtr<git_commit>(reinterpret_cast<git_commit*>(peeled));
}

base::Result<std::vector<Commit>> Log(Pool& pool, const base::Context& ctx, const std::string& folder,
                                      std::string_view base, std::string_view head, int limit, Keep keep) {
  if (!ValidRef(base)) return std::unexpected(Refused("ref", base));
  if (!ValidRef(head)) return std::unexpected(Refused("ref", head));
  if (limit < 1 || limit > kLogMax) limit = kLogMax;
  std::string b(base), h(head);
  return Within<std::vector<Commit>>(
      pool, ctx, folder, std::move(keep),
      [b, h, limit](const base::Context& c, git_repository* repo) -> base::Result<std::vector<Commit>> {
        auto base_commit = TRY(CommitAt(repo, b));
        auto head_commit = TRY(CommitAt(repo, h));
        Walk walk(repo, c, limit);
        return walk.Run(base_commit.get(), head_commit.get());
      });
}

}  // namespace fernwick::gitread
