#include "core/served/uploads/refusal.h"

#include <string>

#include "core/served/storage/paths.h"

namespace fernwick::servedupload {
namespace {

constexpr int kStatuses[] = {400, 409, 413, 415};

std::string_view Code(int status) {
  switch (status) {
    case 409: return "servedupload_409";
    case 413: return "servedupload_413";
    case 415: return "servedupload_415";
    default: return "servedupload_400";
  }
}

}  // namespace

base::Error Refusal(int status, std::string_view message) { return base::Error(std::string(message), Code(status)); }

int RefusalStatus(const base::Error& e) {
  if (int status = served::PathErrorStatus(e); status != 0) return status;
  for (int status : kStatuses)
    if (e.Is(Code(status))) return status;
  return 0;
}

}  // namespace fernwick::servedupload
