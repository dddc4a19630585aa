// SPDX-License-Identifier: MIT
// Clocks and order statistics shared by the benchmark drivers.
#ifndef TAVONET_BENCH_STATS_H
#define TAVONET_BENCH_STATS_H

#include <cstdint>
#include <vector>

namespace tavonet::bench {

// Monotonic wall time in seconds.
double WallSeconds();
// CPU time (user + system) of the whole calling process in seconds.
double ProcessCpuSeconds();

// The median of the values; 0 for none. Takes a copy because it sorts.
double Median(std::vector<double> values);
// The p-quantile (0 <= p <= 1) by the nearest-rank method; 0 for none.
double Percentile(std::vector<double> values, double p);
// The largest value; 0 for none.
double Max(const std::vector<double>& values);

}  // namespace tavonet::bench

#endif  // TAVONET_BENCH_STATS_H
