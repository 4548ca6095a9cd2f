// The raw-value operations of the value model's text enumerations, brought
// into the model's namespace: RawValue(e), FromRaw<E>(text), AllCases<E>().
#pragma once

#include "app/coding/raw_enum.h"

namespace fernwick::app::model {

using coding::AllCases;
using coding::FromRaw;
using coding::RawCase;
using coding::RawValue;

}  // namespace fernwick::app::model
