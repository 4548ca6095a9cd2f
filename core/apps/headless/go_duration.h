// A duration as log lines write it: hours, minutes and seconds with unit
// letters ("1m0s", "1h2m3.5s", "500ms", "0s"), the form Go's tools print.
#pragma once

#include <chrono>
#include <string>

namespace fernwick::svcrun {

std::string GoDuration(std::chrono::nanoseconds d);

}  // namespace fernwick::svcrun
