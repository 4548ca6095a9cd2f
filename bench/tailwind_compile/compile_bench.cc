// The program bench/tailwind_compile/run times against the carried compiler:
//   bench_tailwind_compile page OUT.html         writes the 200 KiB page
//   bench_tailwind_compile prepare PAGE DIR      installs the carried compiler
//       into DIR/bin, writes its inputs for PAGE into DIR/work, prints the
//       program's path
//   bench_tailwind_compile compile DIR PAGE      one CompileDocument of PAGE
//       with the compiler installed in DIR/bin (as the core compiles a page)
#include <cstdio>
#include <string>

#include "core/carried/css_compiler/tailwind.h"
#include "lib/base/context.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

using namespace fernwick;
namespace fp = base::filepath;

namespace {

// About 200 KiB of markup with a few hundred distinct utility classes.
std::string Page() {
  std::string page = "<!DOCTYPE html><html><body class=\"bg-white text-gray-900\"><main class=\"prose mx-auto p-4\">";
  for (int i = 0; page.size() < 200 * 1024; ++i) {
    page += "<p class=\"mt-" + std::to_string(i % 12) + " text-sm font-medium hover:underline ephemeral-drag:opacity-50 w-" +
            std::to_string(i % 96) + " grid-cols-" + std::to_string(i % 12 + 1) + "\">line " + std::to_string(i) +
            " of the bench page, long enough to look like prose</p>";
  }
  page += "<input class=\"form-input rounded\"></main></body></html>";
  return page;
}

int Report(const base::Error& e) {
  std::fprintf(stderr, "bench_tailwind_compile: %s\n", e.message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "page" && argc == 3) {
    if (auto st = base::WriteFile(argv[2], Page(), 0644); !st) return Report(st.error());
    return 0;
  }
  if (mode == "prepare" && argc == 4) {
    auto page = base::ReadFile(argv[2]);
    if (!page) return Report(page.error());
    const std::string dir = argv[3];
    auto program = tailwind::LocateCarried(fp::Join(dir, "bin"));
    if (!program) return Report(program.error());
    const std::string work = fp::Join(dir, "work");
    std::string candidates;
    for (std::string_view b : tailwind::kBaseClasses) candidates += std::string(b) + "\n";
    for (const std::string& c : tailwind::ExtractCandidates(*page)) candidates += c + "\n";
    for (auto st : {base::MkdirAll(work, 0700), base::WriteFile(fp::Join(work, "in.css"), tailwind::InputCSS()),
                    base::WriteFile(fp::Join(work, "candidates.txt"), candidates),
                    base::WriteFile(fp::Join(work, "ephemeral.js"), tailwind::EphemeralPlugin())}) {
      if (!st) return Report(st.error());
    }
    std::printf("%s\n", program->c_str());
    return 0;
  }
  if (mode == "compile" && argc == 4) {
    auto page = base::ReadFile(argv[3]);
    if (!page) return Report(page.error());
    auto css = tailwind::CompileDocument(base::Background(), fp::Join(argv[2], "bin"), *page);
    if (!css) return Report(css.error());
    return css->empty() ? 1 : 0;
  }
  std::fprintf(stderr, "usage: bench_tailwind_compile page OUT | prepare PAGE DIR | compile DIR PAGE\n");
  return 2;
}
