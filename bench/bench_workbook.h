#pragma once

#include <cstddef>
#include <filesystem>

namespace bench {

// A workbook shaped like the real input, at BIFF8's limit of 65,536 rows: A a numeric ID,
// B a date, C a source, D a Chinese news text of about 300 characters, E an annotation record,
// F a score, G a category title. About 5 % of rows carry each kind of fault the check finds
// (format, company name, entity words, stock code, broken off, abnormal mark), a few are
// titled "----", the rest are sound. Written once to `path` and reused while it exists.
std::filesystem::path ensure_bench_workbook(const std::filesystem::path& path,
                                            std::size_t rows = 65536);

// The workbook a benchmark's first argument names, or else the 65,536-row one in bench-data/;
// arguments that start with "-" are Google Benchmark's.
std::filesystem::path workbook_argument(int argc, char** argv);

// The same workbook as .xlsx in the shape LibreOffice saves it (shared strings with a run at
// every change of script), its first sheet's rows repeated up to `rows` (at most 1,048,576).
std::filesystem::path ensure_bench_xlsx(const std::filesystem::path& path,
                                        std::size_t rows = 65536);

}  // namespace bench
