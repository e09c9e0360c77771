// The .xlsx reader on the 65,536-row benchmark workbook in LibreOffice's shape, against
// inflating all of its parts with the same inflater (zlib), and on a 1,048,576-row sheet.
//   xlsx_bench                  both measurements (generates the workbooks under bench-data/)
//   xlsx_bench --read FILE      open and read every cell of the first sheet, once (for
//                               /usr/bin/time -v and hyperfine)
//   xlsx_bench --memory FILE    peak memory of one read, in a process that did nothing else
//                               (--memory-only: the same without the target)
//   xlsx_bench --inflate FILE   the baseline alone, once
//   xlsx_bench --generate       only generate the 65,536-row workbook (for xlsx_processes.sh)
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_workbook.h"
#include "harness.h"
#include "read_every_cell.h"
#include "sheet/input_file.h"
#include "touch_file.h"
#include "xlsx/workbook.h"
#include "zip_archive.h"

namespace {

std::unique_ptr<xlsx::XlsxWorkbook> open_or_exit(const std::filesystem::path& path) {
    auto wb = xlsx::XlsxWorkbook::open(path);
    if (!wb) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.string().c_str(),
                     wb.error().message.c_str());
        std::exit(2);
    }
    return std::move(wb).value();
}

std::size_t read_file(const std::filesystem::path& path) {
    return bench::read_every_cell(*open_or_exit(path));
}

// The floor any reader of the file stands on: read it and inflate every part with zlib, one
// after another, CRC included. Plain zlib rather than the reader's own part stream, so that the
// floor stays put whatever the reader changes.
std::size_t inflate_all_parts(const std::filesystem::path& path) {
    auto bytes = sheet::read_whole_file(path, std::uint64_t{2} << 30);
    if (!bytes) std::exit(2);
    const xlsx::ZipArchive zip(bytes->bytes());
    std::vector<unsigned char> sink(256 << 10);
    std::size_t total = 0;
    for (const xlsx::ZipEntry& e : zip.entries()) {
        uLong crc = crc32_z(0, nullptr, 0);
        if (e.method == 0) {
            crc = crc32_z(crc, e.data.data(), e.data.size());
            total += e.data.size();
        } else {
            z_stream z{};
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK) std::exit(2);
            z.next_in = const_cast<Bytef*>(e.data.data());
            z.avail_in = static_cast<uInt>(e.data.size());
            int rc = Z_OK;
            while (rc == Z_OK) {
                z.next_out = sink.data();
                z.avail_out = static_cast<uInt>(sink.size());
                rc = inflate(&z, Z_NO_FLUSH);
                const std::size_t got = sink.size() - z.avail_out;
                crc = crc32_z(crc, sink.data(), got);
                total += got;
            }
            inflateEnd(&z);
            if (rc != Z_STREAM_END) std::exit(2);
        }
        if (crc != e.crc32) std::exit(2);
    }
    return total;
}

int measure_memory(const std::filesystem::path& path, bool with_target) {
    const auto before = bench::peak_rss_bytes();
    auto wb = open_or_exit(path);
    volatile std::size_t sink = bench::read_every_cell(*wb);
    (void)sink;
    const double used = static_cast<double>(bench::peak_rss_bytes() - before);
    const double strings = static_cast<double>(wb->shared_text_bytes());
    std::printf("%-34s %9.1f MB  = %5.2f x shared strings' text (%.1f MB)",
                "peak memory, read every cell", used / 1e6, used / strings, strings / 1e6);
    if (with_target) std::printf(" (target <= 2.00 x)%s", used <= 2.0 * strings ? "" : "  MISSED");
    std::printf("\n");
    return 0;
}

void run_memory_child(const char* self, const std::filesystem::path& path, bool with_target) {
    std::fflush(stdout);
    const std::string cmd = std::string("\"") + self +
                            (with_target ? "\" --memory \"" : "\" --memory-only \"") +
                            path.string() + "\"";
    if (std::system(cmd.c_str()) != 0) std::printf("memory measurement failed\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--read") {
        std::printf("%zu\n", read_file(argv[2]));
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--memory") return measure_memory(argv[2], true);
    if (argc == 3 && std::string(argv[1]) == "--memory-only") return measure_memory(argv[2], false);
    if (argc == 2 && std::string(argv[1]) == "--generate") {
        std::printf("%s\n", bench::ensure_bench_xlsx("bench-data/bench65536.xlsx").c_str());
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--inflate") {
        std::printf("%zu\n", inflate_all_parts(argv[2]));
        return 0;
    }

    const auto path = bench::ensure_bench_xlsx("bench-data/bench65536.xlsx");
    const auto inflated = inflate_all_parts(path);
    std::printf("workbook: %s, %.1f MB, %.1f MB of XML\n", path.string().c_str(),
                static_cast<double>(std::filesystem::file_size(path)) / 1e6,
                static_cast<double>(inflated) / 1e6);
    run_memory_child(argv[0], path, true);
    const auto big = bench::ensure_bench_xlsx("bench-data/bench1048576.xlsx", 1048576);
    std::printf("workbook: %s, %.1f MB\n", big.string().c_str(),
                static_cast<double>(std::filesystem::file_size(big)) / 1e6);
    // No target here beside reading it at all: its time and peak memory, the baseline beside.
    run_memory_child(argv[0], big, false);

    volatile std::size_t sink = 0;
    std::map<std::string, double> ms =
        bench::median_ms(argc, argv,
                         {{"inflate", [&] { sink = inflate_all_parts(path); }, 5},
                          {"read", [&] { sink = read_file(path); }, 5},
                          {"inflate_1048576", [&] { sink = inflate_all_parts(big); }, 3},
                          {"read_1048576", [&] { sink = read_file(big); }, 3}});
    (void)sink;
    std::printf("%-34s %9.2f ms\n", "baseline: inflate every part", ms["inflate"]);
    bench::print_ratio("open + read every cell", ms["read"], "baseline", ms["inflate"], 1.5);
    std::printf("1,048,576 rows:\n");
    std::printf("%-34s %9.2f ms\n", "baseline: inflate every part", ms["inflate_1048576"]);
    std::printf("%-34s %9.2f ms  = %5.2f x baseline\n", "open + read every cell",
                ms["read_1048576"], ms["read_1048576"] / ms["inflate_1048576"]);
    return 0;
}
