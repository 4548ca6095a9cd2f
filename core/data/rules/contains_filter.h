// The :contains(text) filter of a selector group.
#pragma once

#include <string_view>
#include <vector>

#include "lib/html/dom.h"

namespace fernwick::dataapi {

// The elements of in (in document order) whose text (every text node below
// them, no-data regions included) holds needle. Linear in the text below
// the outermost elements of in and in the needle, however the elements nest:
// each text is laid out once and the needle found in it once.
std::vector<html::Node*> KeepContaining(std::vector<html::Node*> in, std::string_view needle);

}  // namespace fernwick::dataapi
