// The check, a query and the three reports on the 65,536-row workbook, each beside the time
// of reading every cell of it in the same run.
//   check_bench [WORKBOOK]
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_workbook.h"
#include "checking/full_check.h"
#include "checking/query.h"
#include "harness.h"
#include "read_every_cell.h"
#include "reports/check_report.h"
#include "reports/query_report.h"
#include "reports/statistics_report.h"
#include "xls/workbook.h"

namespace {

void require_written(const reports::WriteOutcome& outcome) {
    if (outcome) {
        std::fprintf(stderr, "cannot write %s: %s\n", outcome->file.string().c_str(),
                     outcome->reason.c_str());
        std::exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path path =
        argc > 1 ? std::filesystem::path(argv[1])
                 : bench::ensure_bench_workbook("bench-data/bench65536.xls");
    const std::filesystem::path out = "bench-data/reports";
    std::filesystem::create_directories(out);

    const checking::CheckResult result = checking::mainCheck(path);
    if (result.failed()) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return 2;
    }
    std::printf(
        "workbook: %s; lines: format %zu, company %zu, entity/mark %zu, stock %zu, broken off "
        "%zu\n",
        path.string().c_str(), result.errorList1.size() - 1, result.errorList2.size() - 1,
        result.errorList3.size() - 1, result.errorList4.size() - 1, result.errorList5.size() - 1);

    volatile std::size_t sink = 0;
    const double read = bench::median_ms(7, [&] { sink = bench::read_every_cell(path); });
    const double check =
        bench::median_ms(7, [&] { sink = checking::mainCheck(path).errorList1.size(); });
    const double query = bench::median_ms(7, [&] {
        auto outcome = checking::printButtonData3({1, 1, 1, 1}, "产品上市", path);
        sink = std::get<checking::QueryResult>(outcome).errorList01.size();
    });
    const auto outcome = checking::printButtonData3({1, 1, 1, 1}, "产品上市", path);
    const double check_report = bench::median_ms(
        15, [&] { require_written(reports::printButtonData1(result, {}, out, path, {})); });
    const double stats_report = bench::median_ms(
        15, [&] { require_written(reports::printButtonData2(result, out, path, {})); });
    const double query_report = bench::median_ms(
        15, [&] { require_written(reports::write_query_report(outcome, out, path, {})); });
    (void)sink;

    std::printf("%-34s %9.2f ms\n", "baseline: open + read every cell", read);
    bench::print_ratio("mainCheck", check, "read", read, 1.5);
    bench::print_ratio("query (all four selections)", query, "read", read, 1.2);
    bench::print_ratio("check report, every list on", check_report, "mainCheck", check, 0.1);
    bench::print_ratio("statistics report", stats_report, "mainCheck", check, 0.1);
    bench::print_ratio("query report", query_report, "mainCheck", check, 0.1);
    return 0;
}
