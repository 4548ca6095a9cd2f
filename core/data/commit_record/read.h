// Reading the commit record of a page.
//
// The body is decoded as its first JSON value (what follows it is not looked
// at). It must be an object with "v" exactly the number 2 and a non-empty
// text "commit"; "doc", "gen", "commit" and "parent" are taken as they are,
// "epoch", "through" and "floor" must be base-10 integers that fit in 64 bits
// (absent: 0, 0, -1), "seen" must be an object from client id to a list of at
// least two integers [n, epoch]. Other keys ("room", "mode", "lineage",
// "cut", ...) are ignored. The ledger comes out in script key order: clients
// that are array indices first, ascending, then the others in the order read;
// a client listed twice keeps its first place and takes the later numbers.
//
// Every error's text is kUnreadable, ": " and a detail, and carries the code
// kUnreadableCode.
#pragma once

#include <string_view>

#include "core/data/commit_record/find.h"
#include "core/data/commit_record/record.h"
#include "lib/base/error.h"

namespace fernwick::commitrecord {

// The common text of every reading error.
inline constexpr std::string_view kUnreadable = "the sheet's commit record cannot be read";
// The code of every reading error.
inline constexpr std::string_view kUnreadableCode = "unreadable_record";

// The record whose body lies at b.BodyStart..b.BodyEnd of page (bounds as
// Find gives them), or an error; never a half-filled record.
base::Result<Record> Read(std::string_view page, const Bounds& b);

// True when the page holds a record (Find) that reads (Read).
bool Ordered(std::string_view page);

}  // namespace fernwick::commitrecord
