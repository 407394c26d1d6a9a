/*
 * Reads the samples of LatencyStats: percentiles from a sorted copy, their sum in seconds, and the
 * printed line of count, rate, p50 and p99.
 */
#include "tools/latency_stats.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace tools {

double LatencyStats::Percentile(double p) const {
  if (ms_.empty()) return 0;
  std::vector<double> sorted = ms_;
  std::sort(sorted.begin(), sorted.end());
  // The index is p times the count, truncated and capped at the last sample: 10 samples give index
  // 9 for p 0.99 and for p 1.0.
  const std::size_t at = std::min(
      sorted.size() - 1,
      static_cast<std::size_t>(p * static_cast<double>(sorted.size())));
  return sorted[at];
}

double LatencyStats::TotalSeconds() const {
  return std::accumulate(ms_.begin(), ms_.end(), 0.0) / 1000.0;
}

std::string Summary(const LatencyStats& stats, double wall_seconds) {
  const double rate =
      wall_seconds > 0 ? static_cast<double>(stats.count()) / wall_seconds : 0;
  char text[160];
  std::snprintf(text, sizeof text,
                "%zu in %.2f s, %.0f/s, p50 %.2f ms, p99 %.2f ms",
                stats.count(), wall_seconds, rate, stats.Percentile(0.50),
                stats.Percentile(0.99));
  return text;
}

}  // namespace tools
