// Sets and maps keyed by a tree's nodes (or by text viewed in the page),
// as the writer and the splice keep them for every node a write touches:
// open addressing in one block, so that a write into a list of thousands
// of rows makes no allocation per entry and looks up without chasing a
// chain through the heap. Entries move when the table grows: keep no
// pointer or reference to one across an insertion.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <functional>
#include <string_view>

#include "lib/html/dom.h"

namespace fernwick::dataapi {

using NodeSet = boost::unordered_flat_set<const html::Node*>;
template <typename V>
using NodeMap = boost::unordered_flat_map<const html::Node*, V>;
template <typename V>
using TextMap = boost::unordered_flat_map<std::string_view, V, std::hash<std::string_view>>;
using TextSet = boost::unordered_flat_set<std::string_view, std::hash<std::string_view>>;

}  // namespace fernwick::dataapi
