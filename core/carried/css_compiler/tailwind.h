// Utility-CSS compilation: the stylesheet of the utility classes that one
// document's class attributes use, made by the tailwindcss compiler 4.1.17.
//
// The build carries the compiler (carried.h): one program made from the npm
// modules that scripts/setup installs into core/carried/css_compiler/compiler, which
// makes "tailwindcss" and the "@tailwindcss/typography" and
// "@tailwindcss/forms" plugins resolve from the work folder. The locator
// installs it into the install folder it is given (install.h) and never
// reads FERNWICK_TAILWIND_BIN. Only a build made without those modules
// carries nothing: it answers the program that variable names, else
// "tailwind: no compiler in this build".
//
// A compile writes in.css, candidates.txt and ephemeral.js into a fresh
// folder "fernwick-tailwind-*" in the temporary folder, runs the program
// there with "-i in.css -o out.css" for at most 30 seconds and answers
// out.css; the folder is removed on every way out.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::tailwind {

inline constexpr std::string_view kVersion = "4.1.17";
inline constexpr std::string_view kBinEnv = "FERNWICK_TAILWIND_BIN";
inline constexpr std::string_view kNoCompiler = "tailwind: no compiler in this build";
// The code of kNoCompiler, for callers that tell it from other failures.
inline constexpr std::string_view kCodeNoCompiler = "tailwind_no_compiler";
inline constexpr auto kCompileLimit = std::chrono::seconds(30);

// Classes every stylesheet holds, whatever the page uses.
inline constexpr std::string_view kBaseClasses[] = {"hidden",      "block",        "flex",
                                                    "invisible",   "visible",      "sr-only",
                                                    "not-sr-only", "fixed",        "absolute"};

// The compiler's input stylesheet and the "ephemeral" variant plugin.
std::string_view InputCSS();
std::string_view EphemeralPlugin();

// The class words of every class attribute (any letter case, either quote
// style, also as the end of a longer attribute name), each kept once in
// the order first seen.
std::vector<std::string> ExtractCandidates(std::string_view markup);

// SHA-256 (hex) of everything that decides the compiled stylesheet.
std::string Fingerprint(std::string_view markup);

// The compiler program for an install folder (replaceable in tests).
using Locator = std::function<base::Result<std::string>(const std::string& install_dir)>;
void SetLocator(Locator locator);
// The default locator: the carried compiler installed into install_dir
// ("tailwind: no compiler in this build" for an empty one), or, in a build
// that carries none, LocateFromEnv.
base::Result<std::string> LocateCarried(const std::string& install_dir);
// The program FERNWICK_TAILWIND_BIN names, unchecked.
base::Result<std::string> LocateFromEnv(const std::string& install_dir);

// Locates the compiler and compiles markup's classes.
base::Result<std::string> CompileDocument(const base::Context& ctx, const std::string& install_dir,
                                          std::string_view markup);
// Runs program over markup's classes: the contents of out.css.
base::Result<std::string> Compile(const base::Context& ctx, const std::string& program, std::string_view markup);

}  // namespace fernwick::tailwind
