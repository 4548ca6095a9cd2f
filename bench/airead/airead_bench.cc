// The reduction an AI read sends (SentText) of a 16 MiB app file against
// lib/html's full parse of the same bytes, in the same run, rounds
// interleaved. The file is what apps are made of: markup with visible text,
// a style sheet, scripts (classic, module, JSON data), an embedded image
// and a few lines of invalid UTF-8. Prints the medians, the spread, both
// rates and the ratio with the machine's load.
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/common/interleaved.h"
#include "core/agents/ai_edit/app_read.h"
#include "lib/html/parse.h"

namespace {

std::string AppFile() {
  std::string out =
      "<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=utf-8>\n<title>Water log</title>\n"
      "<style>\nbody { font: 14px system-ui; margin: 0 }\n.row { display: flex; gap: 4px }\n</style>\n"
      "<script type=\"text/x-wisp-app\">{\"name\":\"Water log\",\"powers\":[\"storage\"]}</script>\n</head>\n<body>\n";
  const std::string image(2048, 'Q');
  for (int i = 0; out.size() < fernwick::aiedit::kMaxReadFile - 4096; ++i) {
    const std::string n = std::to_string(i);
    out += "<section id=\"day-" + n + "\" class=\"row\">\n  <h2>Day " + n +
           "</h2>\n  <p>Eight glasses, of which one was tea &amp; two were coffee.\n  Drink more in the "
           "afternoon.</p>\n  <ul><li>08:00 one</li><li>12:30 two</li><li>18:00 three</li></ul>\n"
           "  <textarea name=\"note-" + n + "\">remember the bottle</textarea>\n"
           "  <script>document.getElementById('day-" + n +
           "').addEventListener('click', e => { count(" + n + ", e.target.dataset.v) })</script>\n"
           "  <script type=\"application/json\" id=\"data-" + n + "\">{\"day\":" + n +
           ",\"glasses\":[1,2,3,4,5,6,7,8]}</script>\n";
    if (i % 50 == 0) out += "  <img alt=\"drop\" src=\"data:image/png;base64," + image + "\">\n";
    if (i % 997 == 0) out += "  <p>bad bytes \xff\xfe here</p>\n";
    out += "</section>\n";
  }
  return out + "<script type=module>import('./x.js').then(m => m.start())</script>\n</body>\n</html>\n";
}

}  // namespace

int main() {
  using namespace fernwick;
  const std::string file = AppFile();
  const double mb = static_cast<double>(file.size()) / (1 << 20);
  size_t sent = 0;
  bool failed = false;
  auto ours = [&] { sent = aiedit::SentText(file).size(); };
  auto parse = [&] {
    auto doc = html::Parse(file);
    failed = failed || !doc;
  };
  const int rounds = 9;
  std::string before = bench::LoadAverages();
  auto [a, b] = bench::Interleaved(ours, parse, rounds);
  if (failed) {
    std::fprintf(stderr, "the parse failed\n");
    return 1;
  }
  std::printf("AI read reduction of a %.2f MB app file (%zu bytes sent), %d interleaved rounds\n", mb, sent, rounds);
  std::printf("  load before: %s, after: %s\n", before.c_str(), bench::LoadAverages().c_str());
  std::printf("  ours:  median %.1f ms (%.1f-%.1f), %.0f MB/s\n", a.median, a.low, a.high, mb / a.median * 1000);
  std::printf("  parse: median %.1f ms (%.1f-%.1f), %.0f MB/s\n", b.median, b.low, b.high, mb / b.median * 1000);
  std::printf("  rate ours/parse %.2fx (goal >= 1)\n", b.median / a.median);
  return 0;
}
