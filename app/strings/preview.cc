#include "app/strings/preview.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::Preview {

std::string wouldOpen(std::string_view name) {
  return Cat({"Build 1: this would open ", name, " in your browser."});
}

}  // namespace fernwick::app::strings::Preview
