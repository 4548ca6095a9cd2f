#include "core/data/values/errors.h"

#include <fmt/format.h>

#include "core/data/values/quote.h"
#include "lib/base/strings.h"

namespace fernwick::dataapi {

base::Error RulesParseError(std::string message) { return base::Error(std::move(message), kRulesParseError); }

base::Error RulesParseErrorWrapping(std::string_view prefix, base::Error cause) {
  return base::Error::Wrap(prefix, std::move(cause), kRulesParseError);
}

base::Error SelectorError(std::string_view selector, base::Error cause) {
  return base::Error::Wrap("invalid selector " + Quote(selector), std::move(cause), kSelectorError);
}

base::Error UnsupportedSelector(std::string_view selector, std::string_view reason) {
  return base::Error(fmt::format("unsupported selector {}: {}", Quote(selector), reason), kUnsupportedSelector);
}

base::Error MaxRuleDepthExceeded(const std::vector<std::string>& path) {
  return base::Error(fmt::format("rule depth exceeded {} at path: {}", kMaxRuleDepth, base::Join(path, ".")),
                     kMaxRuleDepthExceeded);
}

base::Error ReadTooLarge(size_t limit, std::string_view what) {
  return base::Error(fmt::format("page data too large to read: more than {} {}", limit, what), kReadTooLarge);
}

base::Error UnknownRulesVersion(std::string_view version) {
  return base::Error(fmt::format("unknown rules version: {}. Library supports \"1\" and \"2\".", version),
                     kUnknownRulesVersion);
}

base::Error InvalidRulesToken(std::string_view token) {
  return base::Error(fmt::format("invalid rules token {} (must match {})", Quote(token), kRulesTokenPattern),
                     kInvalidRulesToken);
}

base::Error UnknownCodec(std::string_view name) {
  return base::Error(fmt::format("unknown codec {}: no codec by that name is given to this call", Quote(name)),
                     kUnknownCodec);
}

base::Error CodecRefused(std::string_view code, std::string message) {
  return base::Error(std::move(message), std::string(kCodecRefusedPrefix) + std::string(code));
}

bool IsSelectorFailure(const base::Error& err) {
  return err.Is(kSelectorError) || err.Is(kUnsupportedSelector);
}

std::optional<CodecRefusal> FindCodecRefused(const base::Error& err) {
  for (const base::Error* e = &err; e != nullptr; e = e->cause()) {
    if (base::HasPrefix(e->code(), kCodecRefusedPrefix)) {
      return CodecRefusal{e->code().substr(kCodecRefusedPrefix.size()), e->message()};
    }
  }
  return std::nullopt;
}

}  // namespace fernwick::dataapi
