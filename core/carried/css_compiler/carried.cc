#include "core/carried/css_compiler/carried.h"

// The packed files (core/carried/css_compiler/pack_compiler.cmake) are taken into the
// object as they are; FW_TAILWIND_GZ and FW_TAILWIND_SUM name them.
asm(".section .rodata\n"
    ".balign 16\n"
    "fw_tailwind_gz_begin:\n"
    ".incbin \"" FW_TAILWIND_GZ "\"\n"
    "fw_tailwind_gz_end:\n"
    "fw_tailwind_sum_begin:\n"
    ".incbin \"" FW_TAILWIND_SUM "\"\n"
    "fw_tailwind_sum_end:\n"
    ".previous\n");

extern "C" const char fw_tailwind_gz_begin[], fw_tailwind_gz_end[];
extern "C" const char fw_tailwind_sum_begin[], fw_tailwind_sum_end[];

namespace fernwick::tailwind {

std::string_view CarriedProgram() {
  return std::string_view(fw_tailwind_gz_begin, static_cast<size_t>(fw_tailwind_gz_end - fw_tailwind_gz_begin));
}

std::string_view CarriedSum() {
  return std::string_view(fw_tailwind_sum_begin, static_cast<size_t>(fw_tailwind_sum_end - fw_tailwind_sum_begin));
}

}  // namespace fernwick::tailwind
