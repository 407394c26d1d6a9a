#include "platform/ui/grid_columns.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace platform::ui {
namespace {

int Sum(const std::vector<int>& widths) {
  return std::accumulate(widths.begin(), widths.end(), 0);
}

// Adds `spare` to the columns `chosen`, a pixel more to the first ones when
// it does not divide evenly.
void Share(std::vector<int>& widths, const std::vector<std::size_t>& chosen,
           int spare) {
  const int count = static_cast<int>(chosen.size());
  for (int i = 0; i < count; ++i) {
    widths[chosen[static_cast<std::size_t>(i)]] +=
        spare / count + (i < spare % count ? 1 : 0);
  }
}

// Takes up to `over` pixels from the columns `chosen` that stand above their
// floors, each in proportion to what it has above its floor; returns what is
// still over.
int Shrink(std::vector<int>& widths, const std::vector<int>& floors,
           const std::vector<std::size_t>& chosen, int over) {
  const auto above = [&](std::size_t i) {
    return std::max(widths[i] - floors[i], 0);
  };
  long long slack = 0;
  for (std::size_t i : chosen) slack += above(i);
  if (slack == 0) return over;
  if (slack <= over) {
    for (std::size_t i : chosen) widths[i] -= above(i);
    return over - static_cast<int>(slack);
  }
  int taken = 0;
  for (std::size_t i : chosen) {
    const int cut =
        static_cast<int>(above(i) * static_cast<long long>(over) / slack);
    widths[i] -= cut;
    taken += cut;
  }
  // The pixels the rounding left: one each from the columns that still can.
  for (std::size_t k = 0; taken < over; k = (k + 1) % chosen.size()) {
    const std::size_t i = chosen[k];
    if (widths[i] > floors[i]) {
      --widths[i];
      ++taken;
    }
  }
  return 0;
}

}  // namespace

std::vector<int> FitColumnWidths(std::span<const ColumnNeed> columns,
                                 int available) {
  const std::size_t count = columns.size();
  std::vector<int> widths(count);
  std::vector<int> floors(count);          // the titles
  std::vector<int> wrapped_floors(count);  // on more lines, nothing cut
  std::vector<int> kept_floors(count);     // names: their first characters
  std::vector<int> under_floors(count);    // cells under a two-line title
  std::vector<std::size_t> names;
  std::vector<std::size_t> wrapping;
  std::vector<std::size_t> others;
  std::vector<std::size_t> texts;    // codes, flags, short texts
  std::vector<std::size_t> numbers;  // money, quantities, percentages
  std::vector<std::size_t> all(count);
  for (std::size_t i = 0; i < count; ++i) {
    const ColumnNeed& need = columns[i];
    widths[i] = std::max({need.title, need.cell, 0});
    floors[i] = std::max(need.title, 0);
    wrapped_floors[i] = std::min(widths[i], std::max(floors[i], need.wrapped));
    kept_floors[i] = std::min(widths[i], std::max(floors[i], need.kept));
    under_floors[i] = std::min(
        widths[i],
        std::max(need.title_wrapped > 0 ? need.title_wrapped : need.title,
                 need.wrapped > 0 ? need.wrapped : need.cell));
    if (need.kind == ColumnKind::kName) {
      names.push_back(i);
    } else {
      if (need.wrapped > 0) wrapping.push_back(i);
      others.push_back(i);
      (AlignsRight(need.kind) ? numbers : texts).push_back(i);
    }
    all[i] = i;
  }
  if (count == 0) return widths;
  available = std::max(available, 0);
  const int needed = Sum(widths);
  if (needed <= available) {
    Share(widths, names.empty() ? all : names, available - needed);
    return widths;
  }
  int over = needed - available;
  over = Shrink(widths, kept_floors, names, over);
  over = Shrink(widths, wrapped_floors, wrapping, over);  // loses nothing
  over =
      Shrink(widths, under_floors, others, over);  // two-line titles: nor this
  over = Shrink(widths, floors, texts, over);
  over = Shrink(widths, floors, numbers, over);  // a cut amount misleads
  over = Shrink(widths, floors, names, over);
  if (over == 0) return widths;
  // Not even the titles fit: every column in proportion, none pushed off.
  const long long total = Sum(widths);
  int given = 0;
  for (int& width : widths) {
    width = total > 0 ? static_cast<int>(width * available / total) : 0;
    given += width;
  }
  for (std::size_t i = 0; given < available; i = (i + 1) % count) {
    ++widths[i];
    ++given;
  }
  return widths;
}

bool AlignsRight(ColumnKind kind) {
  return kind == ColumnKind::kQuantity || kind == ColumnKind::kMoney ||
         kind == ColumnKind::kPercent;
}

}  // namespace platform::ui
