/*
 * Runs named functions under Google Benchmark and returns their median times, collected by a
 * reporter that also prints the usual table. A separate function reads the process's peak memory.
 */
#include "harness.h"

#include <benchmark/benchmark.h>

#if defined(__unix__)
#include <sys/resource.h>
#endif

namespace bench {
namespace {

// Shows the usual table and keeps the median of each benchmark.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> medians;

    // Plain text: the table is read in files and logs as often as on a terminal.
    MedianReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Repetitions also yield other aggregates, such as the mean, which are skipped. The
            // key is the bare function name, since the full run name has the settings appended and
            // would not match Timed::name.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

std::map<std::string, double> median_ms(int& argc, char** argv, const std::vector<Timed>& timed) {
    // Takes the library's own options out of argv and lowers the caller's argc, so it must come
    // before the benchmarks run.
    benchmark::Initialize(&argc, argv);
    for (const Timed& t : timed) {
        // Each function is copied into its benchmark. The library computes aggregates only from
        // two or more repetitions, so a single one would leave no median.
        benchmark::RegisterBenchmark(t.name.c_str(),
                                     [run = t.run](benchmark::State& state) {
                                         for (auto _ : state) run();
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.2)
            ->Repetitions(t.repetitions)
            ->ReportAggregatesOnly(true);
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    return reporter.medians;
}

std::uint64_t peak_rss_bytes() {
#if defined(__unix__)
    rusage usage{};
    // Linux gives ru_maxrss in KiB, hence the factor 1024.
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#endif
    return 0;
}

}  // namespace bench
