// Quoting texts for error messages: the %q form of every message of this
// package (see lib/base/quote.h).
#pragma once

#include "lib/base/quote.h"

namespace fernwick::dataapi {

using base::IsPrintable;
using base::Quote;

}  // namespace fernwick::dataapi
