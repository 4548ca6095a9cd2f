#include "app/strings/programs.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::Programs {

std::string enableBuiltin(std::string_view program) { return Cat({"Enable ", program}); }

std::string example(std::string_view file) { return Cat({"Example: ", file}); }

std::string wants(std::string_view document, std::string_view program) {
  return Cat({document, " wants \u201c", program, "\u201d"});
}

std::string mayRun(std::string_view who) { return Cat({who, " may run it"}); }

std::string mayRunCount(int64_t count) { return Cat({Num(count), " HTML files may run it"}); }

std::string fileMissing(int64_t count) {
  if (count == 1) return "file missing \u00b7 1 HTML file uses it";
  return Cat({"file missing \u00b7 ", Num(count), " HTML files use it"});
}

std::string wouldFind(std::string_view program) {
  return Cat({"Build 1: this would ask you where ", program, " went."});
}

std::string aiEditAllowedFor(std::string_view document) { return Cat({"Allowed for ", document}); }

std::string aiEditAllowedCount(int64_t count) { return Cat({"Allowed for ", Num(count), " HTML files"}); }

std::string aiEditWaiting(std::string_view document) { return Cat({"Allow AI editing for ", document, "?"}); }

}  // namespace fernwick::app::strings::Programs
