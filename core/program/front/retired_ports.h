// The retired automatic ports: 24190 to 25990 in steps of 200. A configured
// port that is one of them is passed over at start-up and refused as a new
// port; nothing else here, so that tests driving the program can ask too.
#pragma once

#include <cstdint>

namespace fernwick::host {

constexpr bool RetiredPort(int64_t port) { return port >= 24190 && port <= 25990 && (port - 24190) % 200 == 0; }

}  // namespace fernwick::host
