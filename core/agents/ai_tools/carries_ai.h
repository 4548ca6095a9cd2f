// Whether a page carries the AI plug-in: it loads the page runtime with the
// "ai" or "programs" plug-in (a script whose src or href has them in its
// "plugins" query value) or holds an app, program or instructions block.
// Such pages get no live-sync relay. Never fails: an unreadable file or an
// unparsable page carries nothing.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::aitools {

// Pages are judged by their first 2.5 MiB.
inline constexpr size_t kCarriesAIWindow = 2621440;

bool HTMLCarriesAI(std::string_view page);
bool DocumentCarriesAI(const std::string& path);
bool ScriptURLHasAIPlugin(std::string_view url);

}  // namespace fernwick::aitools
