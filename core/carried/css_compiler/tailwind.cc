#include "core/carried/css_compiler/tailwind.h"

#include <re2/re2.h>

#include <mutex>
#include <set>

#include "core/carried/css_compiler/carried.h"
#include "core/carried/css_compiler/install.h"
#include "lib/base/crypto.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace fernwick::tailwind {

namespace fp = base::filepath;

namespace {

constexpr std::string_view kInputCSS =
    "@import \"tailwindcss\" source(none);\n"
    "@source \"./candidates.txt\";\n"
    "@plugin \"@tailwindcss/typography\";\n"
    "@plugin \"@tailwindcss/forms\" { strategy: \"class\"; }\n"
    "@plugin \"./ephemeral.js\";\n";

// The variant "ephemeral-WORD:" matches an element whose ephemeral
// attribute holds WORD among its words; the compiler only takes named
// values it is told of, so the words come from the candidates beside the
// plugin. The bracketed form takes any value.
constexpr std::string_view kPlugin =
    "import { readFileSync } from \"node:fs\";\n"
    "const words = {};\n"
    "try {\n"
    "  const text = readFileSync(new URL(\"./candidates.txt\", import.meta.url), \"utf8\");\n"
    "  for (const m of text.matchAll(/(?:^|:)ephemeral-([A-Za-z0-9_-]+):/gm)) words[m[1]] = m[1];\n"
    "} catch {}\n"
    "const quoted = (v) => String(v).replace(/[\"\\\\]/g, \"\\\\$&\");\n"
    "export default function ({ matchVariant }) {\n"
    "  matchVariant(\"ephemeral\", (value) => `&[ephemeral~=\"${quoted(value)}\"]`, { values: words });\n"
    "}\n";

// What stands for the checksum line in a build that carries no compiler:
// the program named by the environment is the npm package of the version.
constexpr std::string_view kUncarriedLine = "npm @tailwindcss/cli 4.1.17\n";

std::string_view ProgramLine() {
  std::string_view sum = CarriedSum();
  return sum.empty() ? kUncarriedLine : sum;
}

constexpr size_t kMaxStderr = 2000;

std::mutex locator_mu;
Locator& CurrentLocator() {
  static Locator locator = LocateCarried;
  return locator;
}

std::string CandidateText(std::string_view markup, bool final_newline) {
  std::string out;
  bool first = true;
  auto add = [&](std::string_view w) {
    if (!first) out.push_back('\n');
    out.append(w);
    first = false;
  };
  for (std::string_view b : kBaseClasses) add(b);
  for (const std::string& c : ExtractCandidates(markup)) add(c);
  if (final_newline) out.push_back('\n');
  return out;
}

}  // namespace

std::string_view InputCSS() { return kInputCSS; }
std::string_view EphemeralPlugin() { return kPlugin; }

std::vector<std::string> ExtractCandidates(std::string_view markup) {
  static const re2::RE2 kClass("(?i)class\\s*=\\s*(?:\"([^\"']*)\"|'([^\"']*)')");
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  re2::StringPiece in(markup.data(), markup.size());
  re2::StringPiece dq, sq;
  while (re2::RE2::FindAndConsume(&in, kClass, &dq, &sq)) {
    std::string_view value = dq.data() ? std::string_view(dq.data(), dq.size()) : std::string_view(sq.data(), sq.size());
    for (const std::string& w : base::Fields(value)) {
      if (seen.insert(w).second) out.push_back(w);
    }
    dq = sq = {};
  }
  return out;
}

std::string Fingerprint(std::string_view markup) {
  base::Sha256Hasher h;
  const std::string_view nul("\0", 1);
  h.Update(kVersion);
  h.Update(nul);
  h.Update(ProgramLine());
  h.Update(nul);
  h.Update(kInputCSS);
  h.Update(nul);
  h.Update(kPlugin);
  h.Update(nul);
  h.Update(CandidateText(markup, false));
  return h.FinalHex();
}

void SetLocator(Locator locator) {
  std::lock_guard lk(locator_mu);
  CurrentLocator() = locator ? std::move(locator) : Locator(LocateCarried);
}

base::Result<std::string> LocateCarried(const std::string& install_dir) {
  const std::string_view gz = CarriedProgram();
  if (gz.empty()) return LocateFromEnv(install_dir);
  if (install_dir.empty()) return base::Fail(std::string(kNoCompiler), kCodeNoCompiler);
  Sum sum = TRY(ParseSum(CarriedSum()));
  return Install(install_dir, kVersion, gz, sum);
}

base::Result<std::string> LocateFromEnv(const std::string&) {
  std::string bin = base::Getenv(kBinEnv);
  if (bin.empty()) return base::Fail(std::string(kNoCompiler), kCodeNoCompiler);
  return bin;
}

base::Result<std::string> CompileDocument(const base::Context& ctx, const std::string& install_dir,
                                          std::string_view markup) {
  Locator locate;
  {
    std::lock_guard lk(locator_mu);
    locate = CurrentLocator();
  }
  std::string program = TRY(locate(install_dir));
  return Compile(ctx, program, markup);
}

base::Result<std::string> Compile(const base::Context& ctx, const std::string& program, std::string_view markup) {
  std::string dir = TRY(base::MakeTempDir("fernwick-tailwind-"));
  struct Cleanup {
    std::string dir;
    ~Cleanup() { (void)base::RemoveAll(dir); }
  } cleanup{dir};
  TRY(base::WriteFile(fp::Join(dir, "in.css"), kInputCSS, 0600));
  TRY(base::WriteFile(fp::Join(dir, "candidates.txt"), CandidateText(markup, true), 0600));
  TRY(base::WriteFile(fp::Join(dir, "ephemeral.js"), kPlugin, 0600));
  base::ProcessOptions opts;
  opts.argv = {program, "-i", "in.css", "-o", "out.css"};
  opts.dir = dir;
  opts.in = base::Stdio::kNull;
  opts.out = base::Stdio::kNull;
  opts.err = base::Stdio::kPipe;
  opts.capture_limit = 1 << 20;
  auto run = base::Run(opts, "", kCompileLimit, ctx);
  if (!run) return base::FailWrap("tailwind", std::move(run).error());
  if (run->timed_out) return base::Failf("tailwind: compile timed out after {}s", kCompileLimit.count());
  if (!run->status.ok()) {
    std::string err(base::TrimSpace(run->err));
    if (err.size() > kMaxStderr) err.erase(0, err.size() - kMaxStderr);
    if (run->canceled) return base::Fail(fmt::format("tailwind: compile canceled: {}", err), base::kCanceled);
    return base::Fail(fmt::format("tailwind: {}: {}", run->status.ToString(), err));
  }
  return base::ReadFile(fp::Join(dir, "out.css"));
}

}  // namespace fernwick::tailwind
