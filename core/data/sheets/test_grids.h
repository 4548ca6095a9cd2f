// Grid markup shared by the package's tests.
#pragma once

#include <string_view>

namespace fernwick::gridcodec {

// A grid in the form the system writes it, with every kind of piece.
inline constexpr std::string_view kCanonical =
    "<table grid freeze-cols=\"1\" stale><colgroup><col data-id=\"c1\" data-pos=\"a\">"
    "<col data-id=\"c2\" data-pos=\"b\" fmt=\"0.00\" hidden style=\"width:120px\"></colgroup>\n"
    "<thead>\n<tr data-id=\"h\" data-pos=\"a\"><td>Name</td><td>Amount</td></tr>\n</thead>"
    "<tbody>\n"
    "<tr data-id=\"r1\" data-pos=\"b\" hidden style=\"color:red\"><td t>007</td>"
    "<td n f=\"=1+1\" v=\"2\" fmt=\"0.00\" style=\"x\">2.00</td></tr>\n"
    "<tr data-id=\"r2\" data-pos=\"c\"><td></td><td colspan=\"2\" rowspan=\"3\">&lt;a&gt; &amp; \"q\"</td>"
    "<td hidden></td><td>x</td></tr>\n"
    "<tr data-id=\"r3\" data-pos=\"d\"></tr>\n"
    "</tbody><tbody>\n<tr data-id=\"r4\" data-pos=\"e\"><td>last</td></tr>\n</tbody>"
    "<template rules>\n"
    "<rule data-id=\"k1\" data-pos=\"a\" kind=\"list\" range=\"A1:A9\" "
    "items=\"[&quot;x&quot;,&quot;a\\&quot;b&quot;]\" open></rule>\n"
    "<rule data-id=\"k2\" data-pos=\"b\" kind=\"when\" range=\"B2\" test=\"gt\" a=\"5\" style=\"color:red\"></rule>\n"
    "</template></table>";

}  // namespace fernwick::gridcodec
