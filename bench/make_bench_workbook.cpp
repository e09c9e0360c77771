// make_bench_workbook OUT.xls ROWS: the benchmark's generated annotation workbook with ROWS rows
// (header included), written by the test .xls writer. Used for fixtures that a spreadsheet
// program then converts.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_workbook.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_bench_workbook OUT.xls ROWS\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::remove(out);
    bench::ensure_bench_workbook(out, std::strtoul(argv[2], nullptr, 10));
    return 0;
}
