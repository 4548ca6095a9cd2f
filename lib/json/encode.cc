#include "lib/json/encode.h"

namespace json {

bool IsEmpty(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull: return true;
    case Kind::kBool: return !v.bool_value();
    case Kind::kNumber: return v.number().value() == 0;
    case Kind::kString: return v.string().empty();
    case Kind::kArray: return v.array().empty();
    case Kind::kObject: return v.object().empty();
  }
  return false;
}

}  // namespace json
