// Quoting a text for a log line, the way the log's "%q" verb prints it (see
// lib/base/quote.h).
#pragma once

#include "lib/base/quote.h"

namespace fernwick::logging {

using base::Quote;

}  // namespace fernwick::logging
