#include "app/strings/trust_sheet.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::TrustSheet {

std::string title(std::string_view folder) { return Cat({"Trust ", folder, "?"}); }

std::string mainTitle(std::string_view folder) { return Cat({"Trust all of ", folder, "?"}); }

std::string mainStart(std::string_view folder) {
  return Cat({folder, " is one of your main personal folders. Every "});
}

std::string inside(std::string_view folder, int64_t count) {
  if (count == 1) return Cat({folder, " already has 1 trusted folder inside. It keeps its own address."});
  return Cat({folder, " already has ", Num(count), " trusted folders inside. They keep their own address."});
}

std::string insideTrusted(std::string_view folder, std::string_view around) {
  return Cat({folder, " is inside ", around,
              ". Its HTML files get a new address, and nothing they stored in your browser moves with them."});
}

std::string trust(std::string_view folder) { return "Trust " + std::string(folder); }

}  // namespace fernwick::app::strings::TrustSheet
