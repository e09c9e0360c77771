// Reading every cell of the 65,536-row workbook against reading its bytes once.
//   reader_bench [WORKBOOK] [Google Benchmark options]   (default: a generated workbook)
//   reader_bench --memory WORKBOOK   peak memory of one read, in a process that did nothing else
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_workbook.h"
#include "harness.h"
#include "read_every_cell.h"
#include "touch_file.h"

namespace {

int measure_memory(const std::filesystem::path& path) {
    const auto file_size = std::filesystem::file_size(path);
    const auto before = bench::peak_rss_bytes();
    volatile std::size_t sink = bench::read_every_cell(path);
    (void)sink;
    const auto peak = bench::peak_rss_bytes();
    if (peak == 0) return 0;
    const double used = static_cast<double>(peak - before);
    std::printf("%-34s %9.1f MB  = %5.2f x file size (target < 3.00 x)%s\n",
                "peak memory, read every cell", used / 1e6, used / static_cast<double>(file_size),
                used < 3.0 * static_cast<double>(file_size) ? "" : "  MISSED");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--memory") return measure_memory(argv[2]);
    const std::filesystem::path path = bench::workbook_argument(argc, argv);
    const auto file_size = std::filesystem::file_size(path);
    std::printf("workbook: %s, %.1f MB\n", path.string().c_str(),
                static_cast<double>(file_size) / 1e6);
    std::fflush(stdout);
    // A fresh process, so that generating the workbook does not raise the high-water mark.
    const std::string self = std::string("\"") + argv[0] + "\" --memory \"" + path.string() + "\"";
    if (std::system(self.c_str()) != 0) std::printf("memory measurement failed\n");

    volatile std::size_t sink = 0;
    std::map<std::string, double> ms =
        bench::median_ms(argc, argv,
                         {{"touch", [&] { sink = bench::read_and_touch(path); }},
                          {"read", [&] { sink = bench::read_every_cell(path); }}});
    (void)sink;
    std::printf("%-34s %9.2f ms\n", "baseline: read file, touch bytes", ms["touch"]);
    bench::print_ratio("open + read every cell", ms["read"], "baseline", ms["touch"], 3.0);
    return 0;
}
