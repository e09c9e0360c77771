// Writing the marked copy of the 65,536-row workbook beside the check alone, every list marked.
//   marked_copy_bench [WORKBOOK] [Google Benchmark options]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_workbook.h"
#include "checking/full_check.h"
#include "harness.h"
#include "reports/marked_copy.h"

int main(int argc, char** argv) {
    const std::filesystem::path path = bench::workbook_argument(argc, argv);
    // Checked once outside the timing, so that the marked_copy benchmark measures only the writing
    // of the copy.
    const checking::CheckResult result = checking::check_workbook(path);
    if (!result.readable()) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.string().c_str(),
                     result.reason->message.c_str());
        return 2;
    }
    const std::filesystem::path out = "bench-data/marked-copy";
    std::filesystem::create_directories(out);
    volatile std::size_t sink = 0;
    // The names serve as keys into `ms` below. The functions capture by reference and run inside
    // median_ms, while `result`, `path` and `out` are still alive.
    const std::vector<bench::Timed> timed = {
        {"check_workbook", [&] { sink = checking::check_workbook(path).rows; }},
        {"marked_copy",
         [&] {
             // A successful write gives an empty outcome. A failed one ends the whole run with
             // status 2, so no ratio is printed for a copy that was not written.
             if (const reports::WriteOutcome failed =
                     reports::write_marked_copy(result, {}, path, out, {})) {
                 std::fprintf(stderr, "cannot write the copy: %s\n", failed->reason.c_str());
                 std::exit(2);
             }
         }},
    };
    std::map<std::string, double> ms = bench::median_ms(argc, argv, timed);
    (void)sink;
    std::printf("workbook: %s, %zu rows\n", path.string().c_str(), result.rows);
    // Target 1.0: writing the copy may take as long as one check.
    bench::print_ratio("marked copy, every list", ms["marked_copy"], "check_workbook",
                       ms["check_workbook"], 1.0);
    // The peak covers the whole life of the process: the first check, all repetitions and, if the
    // workbook was generated in this run, its generation too.
    std::printf("%-34s %9.1f MiB\n", "peak resident memory of the run",
                static_cast<double>(bench::peak_rss_bytes()) / (1 << 20));
    return 0;
}
