// From one list of drawn rows to the next, as a list view is told of it:
// the rows [at, at + removed) of the list before give way to the rows
// [at, at + added) of the list after; the others keep their place, and
// changed lists, by their place in after, those of them whose look differs.
// Lists of rows that a screen draws a row at a time, so that only the rows
// in view are made, are brought from snapshot to snapshot by one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace fernwick::app::controls {

struct RowEdit {
  size_t at = 0, removed = 0, added = 0;
  std::vector<size_t> changed;
};

// The edit from before to after keeping the longest run of rows that are
// the same (by same: the same kind and identity) at each end, a row's look
// compared whole (==). Linear.
template <class Row, class Same>
RowEdit EditRows(const std::vector<Row>& before, const std::vector<Row>& after, Same same) {
  const size_t most = std::min(before.size(), after.size());
  size_t head = 0;
  while (head < most && same(before[head], after[head])) ++head;
  size_t tail = 0;
  while (tail < most - head && same(before[before.size() - 1 - tail], after[after.size() - 1 - tail])) ++tail;
  RowEdit e{.at = head, .removed = before.size() - head - tail, .added = after.size() - head - tail, .changed = {}};
  for (size_t i = 0; i < head; ++i)
    if (!(before[i] == after[i])) e.changed.push_back(i);
  for (size_t k = 0; k < tail; ++k)
    if (!(before[before.size() - tail + k] == after[after.size() - tail + k]))
      e.changed.push_back(after.size() - tail + k);
  return e;
}

}  // namespace fernwick::app::controls
