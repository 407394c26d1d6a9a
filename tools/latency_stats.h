// Latencies of a load run, in milliseconds, summarised as the drivers print
// them: count, rate, p50 and p99. One thread fills a set; merge under a lock.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tools {

class LatencyStats {
 public:
  void Add(double ms) { ms_.push_back(ms); }
  void Merge(const LatencyStats& other) {
    ms_.insert(ms_.end(), other.ms_.begin(), other.ms_.end());
  }
  std::size_t count() const { return ms_.size(); }
  // The value below which the share `p` (0..1) of the latencies lie; 0 for
  // an empty set.
  double Percentile(double p) const;
  // The sum of all latencies, in seconds.
  double TotalSeconds() const;

 private:
  std::vector<double> ms_;
};

// "N in S s, R/s, p50 X ms, p99 Y ms": the rate over `wall_seconds`.
std::string Summary(const LatencyStats& stats, double wall_seconds);

}  // namespace tools
