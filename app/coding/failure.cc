#include "app/coding/failure.h"

#include <fmt/format.h>

#include <string>

namespace fernwick::app::coding {
namespace {

std::string_view CodeOf(Failure f) {
  switch (f) {
    case Failure::kKeyNotFound: return kKeyNotFound;
    case Failure::kValueNotFound: return kValueNotFound;
    case Failure::kTypeMismatch: return kTypeMismatch;
    case Failure::kDataCorrupted: return kDataCorrupted;
  }
  return kDataCorrupted;
}

}  // namespace

std::string_view FailureWords(Failure f) {
  switch (f) {
    case Failure::kKeyNotFound: return "key not found";
    case Failure::kValueNotFound: return "value not found";
    case Failure::kTypeMismatch: return "type mismatch";
    case Failure::kDataCorrupted: return "data corrupted";
  }
  return "data corrupted";
}

base::Error MakeFailure(Failure f, const Path& at, std::string_view description) {
  return base::Error(fmt::format("coding: {} at {}: {}", FailureWords(f), at.Text(), description), CodeOf(f));
}

std::optional<Failure> FailureOf(const base::Error& e) {
  for (Failure f : {Failure::kKeyNotFound, Failure::kValueNotFound, Failure::kTypeMismatch,
                    Failure::kDataCorrupted}) {
    if (e.code() == CodeOf(f)) return f;
  }
  return std::nullopt;
}

}  // namespace fernwick::app::coding
