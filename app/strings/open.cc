#include "app/strings/open.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::Open {

std::string cantOpenTitle(std::string_view fileName) { return Cat({"Can't open \"", fileName, "\""}); }

std::string cantInstallTitle(std::string_view fileName) { return Cat({"Can't install \"", fileName, "\""}); }

}  // namespace fernwick::app::strings::Open
