// Installing the carried compiler: the gzipped program is expanded once
// into its version folder and checked against the build's checksum line.
//
// Layout under an install folder D:
//   D/4.1.17-<first 12 digits of the digest>/      mode 0700
//   D/4.1.17-<...>/tailwindcss                     mode 0755, the program
//   D/4.1.17-<...>/.tailwindcss-<random>           an expansion in progress
// The program is only ever replaced by one rename of a file that passed the
// size and digest test, so a kill at any step leaves either no program or a
// whole one; expansions older than 10 minutes are removed by the next one.
// One version folder stays: Install removes every other folder in D.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::tailwind {

// The checksum line's fields.
struct Sum {
  std::string digest;  // SHA-256 of the program, 64 lower-case hex digits
  int64_t size = 0;    // its size in bytes
};

// Reads "<64 hex> <size>\n": two fields split at white space, else
// "tailwind: malformed bundled checksum"; a size that is not a decimal
// number above zero gives "tailwind: malformed bundled size".
base::Result<Sum> ParseSum(std::string_view line);
// Whether path is the program: its size, the owner's execute bit, its digest.
bool FileMatches(const std::string& path, const Sum& sum);
// The program's path for an install folder, installing it from gz when the
// file there is not the program; version_name is the compiler's version
// ("4.1.17"), which begins the version folder's name. Runs under one package-wide lock; a path
// verified once in this process costs one status test later.
base::Result<std::string> Install(const std::string& dir, std::string_view version_name, std::string_view gz,
                                  const Sum& sum);
// Removes ".tailwindcss-*" entries of folder modified before cutoff.
void RemoveStaleTemps(const std::string& folder, std::chrono::system_clock::time_point cutoff);

}  // namespace fernwick::tailwind
