// Printing a page once it has been made into a PDF where the session has
// no print portal (print_portal.h): the file goes into the downloads folder
// under a free name ("<title>.pdf", "<title> 2.pdf", ...) and opens in the
// desktop's viewer, from which it prints. None is the
// path when no name was free or the file could not be moved; the PDF is
// removed then.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace fernwick::app::webwindow {

std::optional<std::string> PrintPDF(const std::string& pdf, const std::string& title, const std::string& downloads,
                                    const std::function<void(const std::string&)>& open);

}  // namespace fernwick::app::webwindow
