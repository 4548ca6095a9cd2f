// A page rewritten by a fix plan (plan.h), and the check that the result
// holds what the plan meant: every pinned script listed by the new page's
// code identity as pinned, every copied script's escaped bytes the text of
// one of its script elements, and no copied address loaded any more.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/program/script_fixes/plan.h"
#include "lib/base/error.h"
#include "lib/html/tokenizer.h"

namespace fernwick::scriptfix {

// "<" and the tag's name, its attributes but those named in drop, then the
// added ones, each as ` name="value"` (escaped; bare when the value is
// empty), and ">".
std::string StartTag(const html::Token& tag, const std::vector<std::pair<std::string, std::string>>& add,
                     const std::vector<std::string_view>& drop);

// Script bytes made safe inside an inline script element: CR LF and CR as
// LF, every "</script" (any case) as "<\/" and the letters as written, and,
// when "<script" is left in any case, every "<!--" as "<\!--".
std::string EscapeScript(std::string_view bytes);

// The page with every script start tag whose first src a plan entry names
// rewritten: a "pin" gains its integrity token and crossorigin="anonymous",
// a "copy" becomes an inline script of the escaped bytes. Fails with
// kCannotFix for a plan entry that is neither, a self-closing tag to
// rewrite, or a copied tag whose end tag is missing; and as CheckFixed.
base::Result<std::string> ApplyScriptFixes(std::string_view page, const Plan& plan);

// Whether the new page holds what the plan meant (kCannotFix otherwise, or
// the code identity's failure).
base::Status CheckFixed(std::string_view page, const Plan& plan);

}  // namespace fernwick::scriptfix
