// The service archive of the second link (pack_service.cmake), taken into
// the object as it is; core/sync/service_program/carried.cc reads it.
asm(".section .rodata\n"
    ".balign 16\n"
    ".globl fw_service_archive_begin\n"
    ".globl fw_service_archive_end\n"
    ".globl fw_service_sum_begin\n"
    ".globl fw_service_sum_end\n"
    "fw_service_archive_begin:\n"
    ".incbin \"" FW_SERVICE_TGZ "\"\n"
    "fw_service_archive_end:\n"
    "fw_service_sum_begin:\n"
    ".incbin \"" FW_SERVICE_SUM "\"\n"
    "fw_service_sum_end:\n"
    ".previous\n");
