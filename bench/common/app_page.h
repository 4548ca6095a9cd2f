// A generated page of app-like sections for benchmarks that read pages:
// buttons with handlers, links, lists, inline scripts and styles, data
// scripts, from a fixed sequence (the same bytes every run).
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace bench {

inline std::string AppPage(size_t bytes) {
  uint64_t state = 7;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  std::string out =
      "<!DOCTYPE html><html><head><meta charset=utf-8><title>Bench</title>"
      "<link rel=stylesheet href='https://cdn.test/app.css'>"
      "<style>.row{padding:2px;background:url(https://img.test/bg.png)}</style>"
      "<script type=module>import { a } from 'https://cdn.test/a.js'; el.exec.run(); a();</script></head><body>\n";
  for (int s = 0; out.size() < bytes; s++) {
    out += fmt::format("<section class=box id=s{} data-kind={}>\n<h2>Section {}</h2>\n<ul>\n", s,
                       next() % 2 ? "news" : "shop", s);
    for (int i = 0; i < 10; i++) {
      out += fmt::format(
          "  <li class=row data-id={}><a href='https://site{}.test/p/{}'>Item {}</a> "
          "<button onclick='buy({})' run='save()'>Buy</button> <span style='color:red'>{}.{:02}</span></li>\n",
          i, next() % 50, next(), i, next() % 100, next() % 500, next() % 100);
    }
    out += "</ul>\n";
    if (s % 5 == 0) {
      out += fmt::format("<script>function f{}(x) {{ return x / 2 + fetch('https://api.test/v/{}'); }}</script>\n", s,
                         s);
      out += "<script type=application/json>{\"rows\":[1,2,3],\"name\":\"x\"}</script>\n";
    }
    out += "<p>Some <b>bold</b> and <i>italic</i> text &amp; more.</p>\n</section>\n";
  }
  return out + "</body></html>\n";
}

}  // namespace bench
