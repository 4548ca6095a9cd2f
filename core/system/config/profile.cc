// The profile: the person's name and id as pages may be shown them.
#include "lib/base/encoding.h"
#include "lib/base/random_bytes.h"
#include "lib/base/utf8.h"
#include "core/system/config/config.h"

namespace fernwick::config {

namespace {

constexpr std::string_view kEnterName = "Enter a name.";
constexpr std::string_view kNameTooLong = "Use a name of 120 characters or fewer.";
constexpr std::string_view kNameIsEmail = "Use a name, not an email address.";
constexpr std::string_view kIDDamaged = "The profile id is damaged.";
constexpr std::string_view kNeedsIDAndName = "A profile needs an id and a name before it can be used.";
constexpr size_t kMaxNameUnits = 120;

// The white space and line terminators of a page script's String.trim.
bool IsScriptSpace(char32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F ||
         r == 0x205F || r == 0x3000 || r == 0xFEFF;
}

// True when text holds a run matching \S+@\S+\.\S+ (\S: not space, tab,
// line feed, form feed or carriage return).
bool LooksLikeEmail(std::string_view text) {
  auto is_s = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_s(text[i])) i++;
    size_t end = i;
    while (end < text.size() && !is_s(text[end])) end++;
    std::string_view tok = text.substr(i, end - i);
    // The first "@" after at least one character leaves the most room for
    // a dot with characters on both sides after it.
    size_t at = tok.size() > 1 ? tok.find('@', 1) : std::string_view::npos;
    if (at != std::string_view::npos && tok.size() >= 2) {
      for (size_t d = at + 2; d + 1 < tok.size(); d++) {
        if (tok[d] == '.') return true;
      }
    }
    i = end;
  }
  return false;
}

base::Error Message(std::string_view text) { return base::Error(std::string(text)); }

}  // namespace

base::Result<std::string> CleanProfileName(std::string_view name) {
  std::string out;
  std::string_view rest = name;
  bool pending_space = false;
  while (!rest.empty()) {
    base::DecodedRune d = base::DecodeRune(rest);
    if (IsScriptSpace(d.rune) && !(d.rune == base::kRuneError && d.size == 1)) {
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(rest.substr(0, d.size));
    }
    rest.remove_prefix(d.size);
  }
  if (out.empty()) return base::Fail(Message(kEnterName));
  if (base::UTF16Length(out) > kMaxNameUnits) return base::Fail(Message(kNameTooLong));
  if (LooksLikeEmail(out)) return base::Fail(Message(kNameIsEmail));
  return out;
}

bool ValidProfileID(std::string_view id) {
  if (id.size() < 8 || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

base::Result<std::string> NewProfileID() { return base::Base64RawURLEncode(base::RandomBytes(16)); }

bool Shareable(const Profile& p) {
  if (!p.Enabled || !ValidProfileID(p.ID)) return false;
  auto cleaned = CleanProfileName(p.Name);
  return cleaned && *cleaned == p.Name;
}

config::Profile Config::ProfileState() {
  std::lock_guard lock(mu_);
  return rec_.Profile.value_or(config::Profile{});
}

std::optional<Person> Config::SharedPerson() {
  config::Profile p = ProfileState();
  if (!Shareable(p)) return std::nullopt;
  return Person{p.ID, p.Name};
}

base::Status Config::UpdateProfile(bool enabled, const std::string& id, const std::string& name) {
  std::lock_guard lock(mu_);
  const config::Profile old = rec_.Profile.value_or(config::Profile{});
  config::Profile next{enabled, id, name};
  const bool switching_on = enabled && !old.Enabled;
  if (name != old.Name || switching_on) {
    if (!name.empty() || enabled) next.Name = TRY(CleanProfileName(name));
  }
  if (id != old.ID || switching_on) {
    if (!id.empty() && !ValidProfileID(id)) return base::Fail(Message(kIDDamaged));
  }
  if (enabled && (next.ID.empty() || next.Name.empty())) return base::Fail(Message(kNeedsIDAndName));
  std::optional<config::Profile> before = rec_.Profile;
  rec_.Profile = next;
  if (auto st = SaveLocked(); !st) {
    rec_.Profile = std::move(before);
    return st;
  }
  return base::Ok();
}

}  // namespace fernwick::config

