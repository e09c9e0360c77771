/*
 * Builds the benchmark workbooks in memory from a fixed seed and writes them to disk. One
 * generator is handed by reference through all rows, so a row depends on every draw before it, and
 * adding or removing a draw in make_row changes all later rows. A file that already exists is
 * returned as it is, whatever row count was asked for, so a change to the generator or to `rows`
 * shows only once the old file has been deleted.
 */
#include "bench_workbook.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/xls_writer.h"
#include "support/xlsx_writer.h"

namespace bench {

namespace {

// SplitMix64: the state moves by a fixed odd step and each output is a mix of it. The arithmetic
// is plain 64-bit wraparound, so a seed gives the same number sequence everywhere, which the
// distributions of <random> do not promise.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must not be 0. The modulo's bias is negligible for the small ranges used
    // here.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// Covers only the two- and three-byte forms, so c must lie in 0x80 to 0xFFFF. U+4E00, for example,
// becomes E4 B8 80.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// n counts characters, not bytes: the draws span U+4E00 to U+9FA4, so each character takes three
// bytes.
std::string chinese(Random& rng, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        append_utf8(s, U'\u4E00' + static_cast<char32_t>(rng.below(0x51A5)));
    return s;
}

const char* const kTitles[] = {"产品上市", "业务变化",   "利润公布",     "行政处罚", "评级变动",
                               "并购重组", "公司上市",   "行业变动",     "股价变动", "股东增持",
                               "发行新股", "董监高变动", "其他经营动态", "新类别"};
const char* const kMarks[] = {"正", "负", "中"};

std::vector<testsupport::CellSpec> make_row(Random& rng, std::size_t index) {
    const std::string company = chinese(rng, 3) + "公司";
    const std::string word1 = chinese(rng, 2);
    const std::string word2 = chinese(rng, 2);
    // Codes run from 600000 to 603999, clear of the 700000 range that fault case 3 draws from.
    const std::string code = std::to_string(600000 + rng.below(4000));
    // The news text: filler with the company, its code in parentheses and both words inside.
    std::string text = chinese(rng, 60) + company + " (" + code + ") " + chinese(rng, 60) + word1 +
                       chinese(rng, 80) + word2 + " " + chinese(rng, 85);
    std::string title = kTitles[rng.below(std::size(kTitles))];
    std::string mark = kMarks[rng.below(3)];
    std::string record = company + "##" + word1 + "&&" + word2 + "##" + mark + "##" + code;
    // The text is already built, so a fault changes only the record or the title and leaves the
    // two disagreeing. Cases 1 and 2 draw fresh characters that were not put into the text on
    // purpose, and case 5 uses a mark that is not in kMarks. Case 6 keeps a sound record. Draws 7
    // to 19 change nothing, so about 13 rows in 20 stay sound.
    switch (rng.below(20)) {  // one case in twenty of each fault
        case 0:
            record = company + "##" + word1 + "##" + mark;
            break;
        case 1:
            record = chinese(rng, 4) + "##" + word1 + "&&" + word2 + "##" + mark + "##" + code;
            break;
        case 2:
            record = company + "##" + word1 + "&&" + chinese(rng, 3) + "##" + mark + "##" + code;
            break;
        case 3:
            record = company + "##" + word1 + "##" + mark + "##" +
                     std::to_string(700000 + rng.below(999));
            break;
        case 4:
            record = company + "##" + word1;
            break;
        case 5:
            record = company + "##" + word1 + "##好##" + code;
            break;
        case 6:
            title = "----";
            break;
        default:
            break;
    }
    // The order must match the header row in bench_spec. Scores are multiples of 0.125 up to
    // 124.875, which a double holds exactly.
    return {static_cast<double>(100000 + index),
            45000.0 + static_cast<double>(rng.below(3000)),
            "新闻来源" + std::to_string(rng.below(50)),
            std::move(text),
            std::move(record),
            static_cast<double>(rng.below(1000)) / 8.0,
            std::move(title)};
}

// `rows` includes the header, so 65536 gives 65535 data rows, with IDs from 100001.
testsupport::WorkbookSpec bench_spec(std::size_t rows) {
    testsupport::SheetSpec sheet{.name = "标注数据"};
    sheet.rows.reserve(rows);
    sheet.rows.push_back({"ID", "日期", "来源", "新闻", "标注", "得分", "类别"});
    Random rng{20261214};
    for (std::size_t i = 1; i < rows; ++i) sheet.rows.push_back(make_row(rng, i));
    testsupport::WorkbookSpec book;
    // The data sheet has to come first, because read_every_cell reads sheet 0.
    book.sheets.push_back(std::move(sheet));
    book.sheets.push_back({.name = "说明", .rows = {{"datacheck benchmark workbook"}}});
    return book;
}

// Written beside the target and renamed, so that an interrupted run leaves no half file.
std::filesystem::path write_once(const std::filesystem::path& path,
                                 const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    const auto tmp = path.string() + ".part";
    {
        std::ofstream out(tmp, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // The block above has closed the stream, so its buffer is flushed before the file gets its
    // final name. The temporary name is in the same directory, which keeps the rename within one
    // file system.
    std::filesystem::rename(tmp, path);
    return path;
}

}  // namespace

std::filesystem::path ensure_bench_workbook(const std::filesystem::path& path, std::size_t rows) {
    if (std::filesystem::exists(path)) return path;
    return write_once(path, testsupport::write_workbook(bench_spec(rows)));
}

std::filesystem::path workbook_argument(int argc, char** argv) {
    if (argc > 1 && argv[1][0] != '-') return argv[1];
    return ensure_bench_workbook("bench-data/bench65536.xls");
}

std::filesystem::path ensure_bench_xlsx(const std::filesystem::path& path, std::size_t rows) {
    if (std::filesystem::exists(path)) return path;
    // At most 65,536 distinct rows are built in memory; a larger sheet, such as one of 1,048,576
    // rows, is left to the writer to fill by repeating them.
    return write_once(
        path, testsupport::write_xlsx_table(bench_spec(std::min<std::size_t>(rows, 65536)),
                                            {.libreoffice_shape = true, .repeat_to_rows = rows}));
}

}  // namespace bench
