#include "core/shared/app_records/records.h"

namespace fernwick::pageapps {

bool Yours(std::string_view owner) { return owner == kYours; }

}  // namespace fernwick::pageapps
