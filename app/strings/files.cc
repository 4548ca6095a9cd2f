#include "app/strings/files.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::Files {

std::string otherSub(std::string_view app) {
  return Cat({"Currently opens in ", app, ". Turn on to make Fernwick the default."});
}

}  // namespace fernwick::app::strings::Files
