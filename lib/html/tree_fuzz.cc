// Fuzz target: parsing any input gives a tree whose rendering is a fixed
// point (render, parse and render again gives the same bytes), and clones
// render like their originals.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/html/parse.h"
#include "lib/html/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto doc = html::Parse(in);
  if (!doc) return 0;
  std::string once = html::Render((*doc)->root());
  auto again = html::Parse(once);
  if (!again) abort();
  std::string twice = html::Render((*again)->root());
  if (twice != once) abort();
  html::Node* copy = (*doc)->root()->Clone(true);
  if (html::Render(copy) != once) abort();
  return 0;
}
