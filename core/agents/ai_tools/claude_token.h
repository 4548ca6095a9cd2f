// The person's Claude Code sign-in, read for an agent run that has a home
// folder of its own: the keyring item of the service
// "Claude Code-credentials" for the login name, else the file
// ~/.claude/.credentials.json. Both hold the same record:
// {"claudeAiOauth":{"accessToken":"...","expiresAt":N}}, N in milliseconds
// since the epoch when above 1e12, else in seconds, 0 or less for none. The
// token is only read and handed on; it is never stored or logged here.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/base/time_format.h"

namespace fernwick::aitools {

inline constexpr std::string_view kNoClaudeSignIn = "aitools: Claude Code has no sign-in on this computer";
inline constexpr std::string_view kClaudeService = "Claude Code-credentials";

struct Token {
  std::string access;
  base::SysTime expires;  // the zero time when the record gives none
};

// The keyring lookup: the record's text and whether there is one; an error
// when no keyring answered.
using KeyringFn = std::function<base::Result<std::pair<std::string, bool>>(const base::Context& ctx)>;
// The Secret Service lookup above (libsecret loaded at run time), limited
// to 10 seconds.
KeyringFn SystemKeyring();

// The keyring's record when it gives a token, else the file's; every way of
// finding none is kNoClaudeSignIn (an ended ctx is its own error).
base::Result<Token> ReadClaudeToken(const base::Context& ctx, const std::string& home,
                                    const KeyringFn& keyring = SystemKeyring());
base::Result<Token> ParseClaudeRecord(std::string_view bytes);

}  // namespace fernwick::aitools
