// The check, a query and the three reports on the 65,536-row workbook, each beside the time
// of reading every cell of it in the same run.
//   check_bench [WORKBOOK] [Google Benchmark options]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench_workbook.h"
#include "checking/full_check.h"
#include "checking/query.h"
#include "harness.h"
#include "read_every_cell.h"
#include "reports/check_report.h"
#include "reports/json_report.h"
#include "reports/query_report.h"
#include "reports/statistics_report.h"

namespace {

// An outcome that tests true is a failure and carries the file and the reason. Exiting here keeps
// a median from being reported for a report that was not written.
void require_written(const reports::WriteOutcome& outcome) {
    if (outcome) {
        std::fprintf(stderr, "cannot write %s: %s\n", outcome->file.string().c_str(),
                     outcome->reason.c_str());
        std::exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path path = bench::workbook_argument(argc, argv);
    const std::filesystem::path out = "bench-data/reports";
    std::filesystem::create_directories(out);

    // This run is not timed. Its result feeds the report benchmarks below, so their times hold the
    // writing alone and not another check.
    const checking::CheckResult result = checking::check_workbook(path);
    if (!result.readable()) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return 2;
    }
    std::printf("workbook: %s; lines:", path.string().c_str());
    for (const checking::ListInfo& list : checking::list_table()) {
        // The name is printed by its length, so it need not end in a null character.
        std::printf(" %.*s %zu", static_cast<int>(list.name.size()), list.name.data(),
                    result.list(list.kind).size());
    }
    std::printf("\n");
    constexpr checking::MarkSelections kAll{true, true, true, true};
    // Queried once outside the timing, as input for the query_report benchmark.
    const checking::QueryResult found = checking::query_subcategory(kAll, "产品上市", path);

    // Stores to a volatile must be carried out, so the compiler cannot drop the calls whose
    // results land here.
    volatile std::size_t sink = 0;
    // The names are the keys looked up in `ms` below and must match them letter for letter. The
    // functions capture by reference, so `result`, `found`, `out` and `path` must outlive the
    // median_ms call.
    const std::vector<bench::Timed> timed = {
        {"read", [&] { sink = bench::read_every_cell(path); }},
        {"check_workbook", [&] { sink = checking::check_workbook(path).rows; }},
        {"query",
         [&] { sink = checking::query_subcategory(kAll, "产品上市", path).findings.size(); }},
        {"check_report",
         [&] { require_written(reports::write_check_report(result, {}, out, path, {})); }},
        {"statistics_report",
         [&] { require_written(reports::write_statistics_report(result, out, path, {})); }},
        {"query_report",
         [&] { require_written(reports::write_query_report(found, out, path, {})); }},
        {"check_json", [&] { sink = reports::check_json(result, {}, path).size(); }},
    };
    std::map<std::string, double> ms = bench::median_ms(argc, argv, timed);
    (void)sink;

    // Printed even when a filter left "read" out, in which case the missing key yields 0.00.
    std::printf("%-34s %9.2f ms\n", "baseline: open + read every cell", ms["read"]);
    // The two steps that open the workbook themselves are held against reading it: with a read of
    // 100 ms, the check may take 150 ms and the query 120 ms.
    bench::print_ratio("check_workbook", ms["check_workbook"], "read", ms["read"], 1.5);
    bench::print_ratio("query (all four selections)", ms["query"], "read", ms["read"], 1.2);
    // The reports start from a finished result, so their baseline is the check: after a check of
    // 150 ms, a report has 15 ms. If a filter drops check_workbook, its time is 0 and these lines
    // are not printed.
    bench::print_ratio("check report, every list on", ms["check_report"], "check_workbook",
                       ms["check_workbook"], 0.1);
    bench::print_ratio("statistics report", ms["statistics_report"], "check_workbook",
                       ms["check_workbook"], 0.1);
    bench::print_ratio("query report", ms["query_report"], "check_workbook", ms["check_workbook"],
                       0.1);
    bench::print_ratio("check document (JSON), every list", ms["check_json"], "check_workbook",
                       ms["check_workbook"], 0.5);
    return 0;
}
