// The two walks of a parsed page that make up its code identity.
#pragma once

#include <string>
#include <vector>

#include "core/codeset/codeset.h"
#include "core/codeset/elements.h"
#include "lib/html/dom.h"

namespace fernwick::codeset {

// First form: fills Hash, Parts, Signatures, Unpinned, Excused and Pinned.
void FirstForm(const html::Node* root, Set& set);

// Second form: fills HashV2, PartsV2 and UnpinnedV2; with readable set,
// also the distinct parts as field lists, first seen first.
void SecondForm(const html::Node* root, Set& set, std::vector<Fields>* readable = nullptr);

}  // namespace fernwick::codeset
