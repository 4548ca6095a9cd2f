#include "core/data/sheets/a1.h"

namespace fernwick::gridcodec {

bool ParseA1(std::string_view text, int64_t* col, int64_t* row) {
  size_t i = 0;
  int64_t c = 0;
  while (i < text.size() && text[i] >= 'A' && text[i] <= 'Z') {
    if (i == 3) return false;
    c = c * 26 + (text[i] - 'A' + 1);
    i++;
  }
  if (i == 0 || i == text.size() || text[i] == '0') return false;
  size_t digits = text.size() - i;
  if (digits > 7) return false;
  int64_t r = 0;
  for (; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    r = r * 10 + (text[i] - '0');
  }
  *col = c;
  *row = r;
  return true;
}

}  // namespace fernwick::gridcodec
