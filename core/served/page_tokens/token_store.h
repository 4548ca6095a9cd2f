// The page save tokens of one served folder: a random token per page path,
// bound to the path in its clean form, following moves of the document (the
// old paths stay on record as previous paths, newest first, at most 8),
// removed with it, and kept across restarts through Snapshot and Restore.
//
// A token is 32 bytes from the secure random source as 64 lower-case hex
// digits, never derived from the path; a path gets a new one only after its
// old one was removed. The index by path ignores letter case; the
// same-document rule (SameDocRel) decides what else names a token's
// document. One lock guards the tables; `changed` is called under it after
// every change the kept copy should see (urgent for removals), so it must
// only signal and never call back into the store.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fernwick::pagetokens {

inline constexpr size_t kMaxPrevious = 8;

// One token as it is kept across restarts.
struct PageToken {
  std::string Rel;                // relative path of the document
  std::string Token;              // 64 lower-case hex digits
  std::vector<std::string> Prev;  // previous paths, newest first
  int64_t Used = 0;               // day of last use (days since 1970-01-01, UTC)

  bool operator==(const PageToken&) const = default;
};

class PageTokenStore {
 public:
  using Changed = std::function<void(bool urgent)>;
  using Today = std::function<int64_t()>;
  using Random = std::function<bool(std::string* bytes32)>;

  // base_dir: the folder's real path (empty: a store bound to no folder).
  explicit PageTokenStore(std::string base_dir, Changed changed = {});

  // The token of a path, made on first use; empty when the path holds a
  // backslash or a ".." segment, is the root, or no random bytes came.
  std::string Mint(std::string_view rel);
  // The path of a token (marking it used today); false for unknown or empty.
  bool Lookup(std::string_view token, std::string* rel);
  // Lookup succeeds and its path names the same document as rel.
  bool Matches(std::string_view token, std::string_view rel);
  // A previous path of token names rel's document and no longer exists.
  bool MatchesPrev(std::string_view token, std::string_view rel);
  // The token of the first entry naming rel's document; never makes one.
  std::string Peek(std::string_view rel);
  // Moves the tokens of a document (or of everything below a folder).
  void Move(std::string_view from, std::string_view to, bool folder);
  // Removes the tokens of a deleted document or folder.
  void Retire(std::string_view rel, bool folder);
  // Removes and gives the first token naming rel's document.
  std::string Take(std::string_view rel);
  // Binds a token from another folder to rel, old as its previous path.
  void Adopt(std::string_view token, std::string_view rel, std::string_view old);
  // Every token, sorted by Rel.
  std::vector<PageToken> Snapshot() const;
  // Puts kept tokens back (see the checks in token_store.cc); how many.
  int Restore(const std::vector<PageToken>& kept);

  const std::string& base_dir() const { return base_dir_; }
  // Test seams: the day and the random source.
  void set_today(Today t) { today_ = std::move(t); }
  void set_random(Random r) { random_ = std::move(r); }

 private:
  void TouchLocked(const std::string& token);
  void NotePrevLocked(const std::string& token, const std::string& old, const std::string& current);
  void RemoveLocked(const std::string& token);
  void Signal(bool urgent) const;
  // Tokens to move or retire for rel (clean), by the folder or document rule.
  std::vector<std::string> SelectLocked(const std::string& rel, bool folder) const;
  // The first token whose path names rel's document; empty when none.
  std::string FirstNamingLocked(const std::string& rel) const;

  const std::string base_dir_;
  const Changed changed_;
  Today today_;
  Random random_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::string> by_token_;  // token -> clean path
  std::unordered_map<std::string, std::string> by_rel_;    // canonical key -> token
  std::unordered_map<std::string, std::vector<std::string>> prev_rel_;
  std::unordered_map<std::string, int64_t> used_;
};

// Today's day number.
int64_t TodayUTC();
// Whether text is a token: 64 characters of "0123456789abcdef".
bool WellFormedToken(std::string_view text);

}  // namespace fernwick::pagetokens
