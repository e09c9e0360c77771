#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Timed {
    std::string name;
    std::function<void()> run;
    int repetitions = 7;
};

// Times each function with Google Benchmark (wall time, its repetitions, the table on standard
// output) and gives each one's median in milliseconds, by name. Google Benchmark's own options
// (--benchmark_filter=..., --benchmark_repetitions=...) are taken from argv.
std::map<std::string, double> median_ms(int& argc, char** argv, const std::vector<Timed>& timed);

// Peak resident memory of this process so far, in bytes; 0 where it cannot be read.
std::uint64_t peak_rss_bytes();

// One line: the time, and its ratio to the baseline of the same run against the target. Nothing
// for a benchmark that a filter left out (its time is 0).
inline void print_ratio(const char* what, double ms, const char* base, double base_ms,
                        double target) {
    if (ms <= 0 || base_ms <= 0) return;
    std::printf("%-34s %9.2f ms  = %5.2f x %s (target <= %.2f x)%s\n", what, ms, ms / base_ms, base,
                target, ms / base_ms <= target ? "" : "  MISSED");
}

}  // namespace bench
