#include "core/apps/declaration/parse.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/apps/declaration/app_blocks.h"
#include "core/apps/declaration/service_check.h"
#include "core/apps/declaration/spec_json.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::pageapps {

namespace {

constexpr int64_t kMinSize = 200;
constexpr int64_t kMaxSize = 4'000;

void CorrectSize(int64_t& size) {
  if (size < kMinSize || size > kMaxSize) size = 0;
}

// Sorts `can` into the kept powers and the ignored entries.
void SortPowers(Declaration& d) {
  const bool windowless = d.window.none;
  std::vector<std::string> kept;
  std::unordered_set<std::string> kept_set, ignored_once;
  for (std::string& entry : d.can) {
    if (InTable(kKnownPowers, entry)) {
      if (windowless && InTable(kWindowPowers, entry)) {
        if (ignored_once.insert(entry).second) d.ignored.push_back(entry);
      } else if (kept_set.insert(entry).second) {
        kept.push_back(entry);
      }
    } else if (entry == "ai" || entry == "app") {
    } else if (!windowless && ValidServicePower(entry)) {
      if (kept_set.insert(entry).second) kept.push_back(entry);
    } else if (windowless && entry == "data") {
    } else {
      d.ignored.push_back(std::move(entry));
    }
  }
  d.can = std::move(kept);
}

}  // namespace

std::optional<Declaration> DecodeDeclaration(std::string_view block) {
  const std::string text = base::TrimSpace(block);
  if (text.empty() || text.size() > kMaxDeclarationBytes || text[0] != '{') return std::nullopt;
  auto value = json::Read(text);
  if (!value) return std::nullopt;
  Declaration d;
  if (!FromJson(*value, &d, json::DecodeOptions{})) return std::nullopt;
  for (int64_t* size : {&d.window.width, &d.window.height, &d.window.min_width, &d.window.min_height}) {
    CorrectSize(*size);
  }
  SortPowers(d);
  if (!d.window.none) {
    d.provides.reset();
    return d;
  }
  if (!d.provides || !CheckService(*d.provides)) return std::nullopt;
  return d;
}

std::optional<Declaration> ParseDeclaration(std::string_view page) {
  auto blocks = FindBlocks(page, kDeclarationType);
  if (!blocks || blocks->texts.size() != 1) return std::nullopt;
  return DecodeDeclaration(blocks->texts.front());
}

}  // namespace fernwick::pageapps
