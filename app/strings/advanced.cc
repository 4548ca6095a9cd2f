#include "app/strings/advanced.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::Advanced {

std::string portCurrent(int64_t port) { return Cat({"Currently ", Num(port)}); }

std::string portMoveBody(int64_t port) {
  return Cat({"Every Fernwick address on this computer will use the new port, so you will need to update your "
              "bookmarks. Anything a page saved in your browser stays with the old address and starts fresh at the "
              "new one. Visits to port ",
              Num(port), " will keep forwarding to the new port."});
}

std::string openDocuments(const std::vector<std::string>& names) { return Join(names, ", "); }

}  // namespace fernwick::app::strings::Advanced
