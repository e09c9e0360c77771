#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace bench {

// Median wall time of `runs` calls of f, after one warm-up call (page cache, allocator).
template <class F>
double median_ms(int runs, F&& f) {
    f();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Peak resident memory of this process so far, in bytes; 0 where it cannot be read.
std::uint64_t peak_rss_bytes();

inline void print_ratio(const char* what, double ms, const char* base, double base_ms,
                        double target) {
    std::printf("%-34s %9.2f ms  = %5.2f x %s (target <= %.2f x)%s\n", what, ms, ms / base_ms, base,
                target, ms / base_ms <= target ? "" : "  MISSED");
}

}  // namespace bench
