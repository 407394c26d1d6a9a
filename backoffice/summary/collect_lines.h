// The line work of a collection on the bill's lines in memory: prices by the
// collect kind, the totals, the table-set money shared over its lines, each
// line's share of the discounts and the rounding, and the leftovers. The
// caller reads the lines and writes them back (collect_transaction.h). Exact
// money. Pure; any thread.
#pragma once

#include <vector>

#include "backoffice/summary/collect_totals.h"

namespace backoffice::summary {

// Prices every line: a price set by hand becomes the line's original price;
// member prices (CollectKind::kMember) on lines not priced by hand whose
// (dish, unit) has a VIP price; list prices on every other line.
void PriceCollectLines(std::vector<CollectLine>& lines, CollectKind kind);

// Shares `params.TableMealMoney` over the table-set lines (a group bill with
// a table-set money above 0 and table-set lines); they then add up to it
// exactly and are no longer free.
void SpreadTableSetMoney(std::vector<CollectLine>& lines,
                         const TCollectParams& params,
                         const TCollectTotals& totals);

// The line pass and the leftover pass: each line's money, its own discount
// (charged lines), its share of the whole-bill discount (charged lines, and
// table-set lines under SC02) and of the rounding; what the shares leave
// lands on the first lines with money left. Sets totals.VipFavTotal.
void ShareCollectMoney(std::vector<CollectLine>& lines,
                       const TCollectParams& params,
                       const CollectSwitches& switches, TCollectTotals& totals);

// All of the above in order (prices, SumCollectLines, ComputeCollectTotals,
// table-set spread, line and leftover passes); returns the totals (the
// cancelled-dish sums are the caller's).
TCollectTotals CollectBillLines(std::vector<CollectLine>& lines,
                                const TCollectParams& params,
                                const CollectSwitches& switches);

}  // namespace backoffice::summary
