/*
 * Checks the workbook reader from end to end. Most tests describe a workbook as a WorkbookSpec,
 * let the test writer turn it into file bytes, open those with XlsWorkbook and compare the cells
 * as short strings: a letter for the kind, a colon and the value, or an empty string for an empty
 * cell. Where the writer cannot produce a form, the records are put together byte by byte and
 * wrapped by raw_workbook(). Many tests repeat the same content over BIFF versions, record forms
 * or record lengths and expect the same grid each time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reader_test_util.h"
#include "support/xls_writer.h"
#include "xls/workbook.h"

namespace {

using testsupport::CellSpec;
using testsupport::SheetKind;
using testsupport::SheetSpec;
using testsupport::WorkbookSpec;
using xlstest::Grid;
using xlstest::read_first_sheet;

// One row of every kind a cell can be, and the row the reader must give back.
std::vector<CellSpec> every_kind() {
    // The order is tied to kEveryKindRead, entry by entry, so a cell added here needs its string
    // at the same place there. The last cell is an empty text, which is a value and so keeps the
    // row at 18 cells; a blank in that place would be left out of the width.
    return {"text",
            "甲公司",
            600001,
            1.5,
            -3,
            1e20,
            CellSpec::make_number(0.1),
            true,
            false,
            CellSpec::make_error(testsupport::kErrNA),
            CellSpec::make_error(testsupport::kErrDiv0),
            CellSpec::make_blank(),
            CellSpec::make_formula_number(2.25),
            CellSpec::make_formula_text("公式文本"),
            CellSpec::make_formula_boolean(true),
            CellSpec::make_formula_error(testsupport::kErrRef),
            CellSpec::make_formula_empty_text(),
            ""};
}

// Errors show their code in decimal: #N/A is 0x2A = 42, #DIV/0! is 7 and #REF! is 0x17 = 23. The
// blank reads as an empty string, while empty texts, typed or from a formula, keep their "t:".
const std::vector<std::string> kEveryKindRead = {
    "t:text", "t:甲公司", "n:600001", "n:1.5", "n:-3", "n:1e+20", "n:0.10000000000000001",
    "b:1",    "b:0",      "e:42",     "e:7",   "",     "n:2.25",  "t:公式文本",
    "b:1",    "e:23",     "t:",       "t:"};

TEST(Cells, EveryKindInEveryRecordForm) {
    struct Form {
        const char* name;
        int biff;
        testsupport::TextRecord text;
        testsupport::NumberRecord number;
    };
    const Form forms[] = {
        {"BIFF8 shared strings, RK/MULRK", 8, testsupport::TextRecord::Auto,
         testsupport::NumberRecord::Auto},
        {"BIFF8 LABEL, NUMBER", 8, testsupport::TextRecord::Label,
         testsupport::NumberRecord::Number},
        {"BIFF8 RSTRING, single RK", 8, testsupport::TextRecord::RString,
         testsupport::NumberRecord::RK},
        {"BIFF5 LABEL, RK/MULRK", 5, testsupport::TextRecord::Auto,
         testsupport::NumberRecord::Auto},
        {"BIFF5 RSTRING, NUMBER", 5, testsupport::TextRecord::RString,
         testsupport::NumberRecord::Number},
    };
    for (const Form& f : forms) {
        // The same row goes through every form, so a difference in the result comes from the form
        // alone. Formula cells have records of their own, and the choice of text and number record
        // is made for the whole book.
        WorkbookSpec book{.biff = f.biff, .sheets = {{.name = "S", .rows = {every_kind()}}}};
        book.text = f.text;
        book.number = f.number;
        EXPECT_EQ(read_first_sheet(book), Grid{kEveryKindRead}) << f.name;
    }
}

TEST(Cells, RkEncodingsDecodeExactly) {
    // Integers, hundredths of integers, doubles whose low 34 bits are zero, and those /100.
    const std::vector<double> values = {0,   1,     -1,      536870911, -536870912, 0.01, -12.34,
                                        1.5, 0.125, -1024.0, 1e300,     3.5e-300,   0.015};
    // Each double becomes a CellSpec through its converting constructor.
    std::vector<CellSpec> row(values.begin(), values.end());
    std::vector<std::string> expected;
    // The expected strings pass through the same show() as the cells read, so the comparison is
    // between the decoded doubles and not between two ways of printing. 536870911 and -536870912
    // are 2^29 - 1 and -2^29, the ends of the 30-bit integer an RK holds; -12.34 is -1234 / 100
    // and 0.015 is 1.5 / 100.
    for (double v : values) expected.push_back(xlstest::show(sheet::Cell::make_number(v)));
    for (auto form : {testsupport::NumberRecord::Auto, testsupport::NumberRecord::RK}) {
        WorkbookSpec book{.sheets = {{.name = "S", .rows = {row}}}};
        book.number = form;
        EXPECT_EQ(read_first_sheet(book), Grid{expected});
    }
}

TEST(Cells, Biff2CellRecordsInLaterWorkbooks) {
    // Some writers still store cells in the BIFF2 forms, with three bytes of cell attributes
    // where later forms hold an XF index, and a byte string with a one-byte length.
    auto cell = [](std::uint16_t type, std::uint16_t column, std::vector<std::uint8_t> value) {
        // Seven bytes come before the value: row 0 in two bytes, the column in two and three of
        // attributes. The column's high byte is fixed at zero, so the helper serves columns below
        // 256.
        std::vector<std::uint8_t> d{0, 0, static_cast<std::uint8_t>(column), 0, 0, 0, 0}, out;
        d.insert(d.end(), value.begin(), value.end());
        testsupport::put_record(out, type, d);
        return out;
    };
    std::vector<std::uint8_t> number;
    testsupport::put_f64(number, 1.5);
    std::vector<std::uint8_t> records;
    // Type 0x0005 carries a value byte and then a flag: {1, 0} is the boolean true, {0x2A, 1} the
    // error 42. The integer in column 0 is also 42, so only the prefixes n: and e: tell the two
    // cells apart.
    for (const auto& r : {cell(0x0002, 0, {42, 0}), cell(0x0003, 1, number),
                          cell(0x0004, 2, {4, 'c', 'a', 'f', 0xE9}), cell(0x0005, 3, {1, 0}),
                          cell(0x0005, 4, {testsupport::kErrNA, 1})})
        records.insert(records.end(), r.begin(), r.end());
    for (int biff : {5, 8}) {
        // The text in type 0x0004 stays a byte string in a BIFF8 stream too, so 0xE9 must give e
        // acute under both code page values.
        auto wb = xls::XlsWorkbook::from_bytes(xlstest::raw_workbook(
            biff, biff == 8 ? 1200 : 1252, {{.name = "S", .records = records}}));
        ASSERT_TRUE(wb) << wb.error().message;
        auto sheet = testsupport::read_sheet(*wb, 0);
        ASSERT_TRUE(sheet) << sheet.error().message;
        EXPECT_EQ(xlstest::grid(*sheet), (Grid{{"n:42", "n:1.5", "t:caf\xC3\xA9", "b:1", "e:42"}}))
            << "BIFF" << biff;
    }
}

TEST(Cells, EmptyTextWithoutItsOptionByte) {
    // Some writers leave out the option byte of an empty BIFF8 string; Excel reads it as empty.
    std::vector<std::uint8_t> records;
    // Row 0, column 0, XF 15 and a length of zero, and there the record ends; a reader that
    // fetches the option byte before looking at the length would run past it.
    testsupport::put_record(records, testsupport::rec::kLabel,
                            std::vector<std::uint8_t>{0, 0, 0, 0, 0x0F, 0, 0, 0});
    // The final FF FF marks a result that is not a number, and the type byte 0 before it says
    // text, so the value is taken from the STRING record that follows.
    std::vector<std::uint8_t> formula{0, 0, 1, 0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    formula.resize(formula.size() + 8, 0);  // flags, calculation chain, empty expression
    testsupport::put_record(records, testsupport::rec::kFormula, formula);
    testsupport::put_record(records, testsupport::rec::kString, std::vector<std::uint8_t>{0, 0});
    // The RK value is 6, binary 110: bit 1 marks an integer, bit 0 for division by 100 is clear,
    // and 6 >> 2 = 1. Reading n:1 here shows that the shortened strings before it did not put the
    // reader out of step.
    testsupport::put_record(records, testsupport::rec::kRk,
                            std::vector<std::uint8_t>{0, 0, 2, 0, 0x0F, 0, 0x06, 0, 0, 0});
    auto wb = xls::XlsWorkbook::from_bytes(
        xlstest::raw_workbook(8, 1200, {{.name = "S", .records = records}}));
    ASSERT_TRUE(wb) << wb.error().message;
    auto sheet = testsupport::read_sheet(*wb, 0);
    ASSERT_TRUE(sheet) << sheet.error().message;
    EXPECT_EQ(xlstest::grid(*sheet), (Grid{{"t:", "t:", "n:1"}}));
}

// Texts that cross CONTINUE boundaries at every kind of place once records are short.
std::vector<std::vector<CellSpec>> continue_rows() {
    std::string long_chinese;
    // 40 times five characters make 200, or 400 bytes in UTF-16, so with the shortest records this
    // one text runs over many CONTINUE records.
    for (int i = 0; i < 40; ++i) long_chinese += "新产品上市";
    std::vector<std::vector<CellSpec>> rows = {
        {"a", "abcdefghijklmnopqrstuvwxyz0123456789"},
        {long_chinese, "mixed 中文 and latin1 \xC3\xA9"},
        {"𠀀𠀁𠀂 outside the BMP 𠀃", ""},
        {"tab\tand\nline feed", "全角　空格"},
    };
    // Short texts of varying length shift the start of each following string, so one record limit
    // already cuts them at different places.
    for (int i = 0; i < 30; ++i)
        rows.push_back({"row " + std::to_string(i), "第" + std::to_string(i) + "行"});
    return rows;
}

// Builds the grid a reader should return, with every row padded to the widest one. Cells of a kind
// other than text are left as empty strings, so this suits rows that hold nothing but texts, as
// those of continue_rows() do.
Grid expected_grid(const std::vector<std::vector<CellSpec>>& rows) {
    Grid g;
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    for (const auto& r : rows) {
        std::vector<std::string> row(width);
        for (std::size_t c = 0; c < r.size(); ++c)
            if (r[c].kind == CellSpec::Kind::Text) row[c] = "t:" + r[c].text;
        g.push_back(row);
    }
    return g;
}

TEST(SharedStrings, SurviveContinueSplitsAtEveryBoundary) {
    const auto rows = continue_rows();
    const Grid expected = expected_grid(rows);
    // Every record length from tiny to normal moves the split points through headers,
    // characters, surrogate pairs, rich-text runs and phonetic blocks.
    for (std::size_t limit : {20, 21, 22, 23, 24, 25, 27, 29, 31, 37, 41, 64, 100, 1000, 8224}) {
        // Formatting runs and phonetic data are stored along with the characters but are no part
        // of the text, so expected is the same for all 60 combinations of limit, runs and
        // phonetic. A reader that skips them by a wrong length would lose its place in the strings
        // that follow.
        for (int runs : {0, 2}) {
            for (bool phonetic : {false, true}) {
                WorkbookSpec book{.sheets = {{.name = "S", .rows = rows}}};
                book.max_record_data = limit;
                book.rich_text_runs = runs;
                book.phonetic = phonetic;
                EXPECT_EQ(read_first_sheet(book), expected)
                    << "limit " << limit << " runs " << runs << " phonetic " << phonetic;
            }
        }
    }
}

TEST(Formulas, LongTextResultContinuesInItsStringRecord) {
    std::string text;
    // Alternating one-byte and three-byte characters means that the string cannot be stored as
    // 8-bit text. Its 500 UTF-16 units take 1000 bytes, which fit one record at limit 8224 and
    // need a long chain of CONTINUE records at 20. The number after it shows that reading goes on
    // at the right record.
    for (int i = 0; i < 500; ++i) text += (i % 2 ? "文" : "x");
    for (std::size_t limit : {20, 33, 8224}) {
        WorkbookSpec book{
            .sheets = {{.name = "S", .rows = {{CellSpec::make_formula_text(text), 1}}}}};
        book.max_record_data = limit;
        EXPECT_EQ(read_first_sheet(book), (Grid{{"t:" + text, "n:1"}})) << limit;
    }
}

// Some exporters write formula cells with BIFF4's record number 0x0406 in BIFF5 and BIFF8
// streams; Excel takes them as formulas, with their cached results and STRING records, and the
// wait for a STRING ends as for 0x0006.
TEST(Formulas, TheBiff4RecordNumberIsAFormulaToo) {
    using testsupport::put_record;
    constexpr std::uint16_t kFormula4 = 0x0406;
    // A shared formula record, which may stand between a formula and the STRING holding its text.
    constexpr std::uint16_t kShrFmla = 0x04BC;
    // Row, column, XF, the cached result, flags, calculation chain, an empty expression.
    const auto formula = [](std::vector<std::uint8_t>& s, std::uint8_t row, std::uint8_t column,
                            std::vector<std::uint8_t> result) {
        // Row and column are given as single bytes with a zero high byte. The eight zero bytes
        // added at the end are the flags, the calculation chain and an expression of length zero.
        std::vector<std::uint8_t> d{row, 0, column, 0, 0x0F, 0};
        d.insert(d.end(), result.begin(), result.end());
        d.resize(d.size() + 8, 0);
        put_record(s, kFormula4, d);
    };
    const auto number = [](double v) {
        std::vector<std::uint8_t> d;
        testsupport::put_f64(d, v);
        return d;
    };
    // Builds a cached result that is not a number. The last two bytes, FF FF, would make a double
    // a NaN, which is how it is told from a numeric result; the first byte is the type (0 text, 1
    // boolean, 2 error, 3 empty text) and the third the value.
    const auto result = [](std::uint8_t type, std::uint8_t value) {
        return std::vector<std::uint8_t>{type, 0, value, 0, 0, 0, 0xFF, 0xFF};
    };
    for (int biff : {5, 8}) {
        // The length is written in two bytes, but only the low one is filled, so the text must be
        // shorter than 256 characters.
        const auto string = [biff](std::vector<std::uint8_t>& s, const std::string& ascii) {
            std::vector<std::uint8_t> d{static_cast<std::uint8_t>(ascii.size()), 0};
            if (biff == 8) d.push_back(0);  // option byte: 8-bit characters
            d.insert(d.end(), ascii.begin(), ascii.end());
            put_record(s, testsupport::rec::kString, d);
        };
        std::vector<std::uint8_t> s;
        formula(s, 0, 0, number(2.25));
        formula(s, 0, 1, result(0, 0));
        string(s, "abc");
        formula(s, 0, 2, result(1, 1));
        formula(s, 0, 3, result(2, testsupport::kErrRef));
        // Type 3 is complete in itself: it reads as an empty text and no STRING follows.
        formula(s, 0, 4, result(3, 0));
        formula(s, 1, 0, result(0, 0));
        put_record(s, kShrFmla, std::vector<std::uint8_t>(10, 0));  // keeps the wait
        string(s, "kept");
        // This text result never gets its STRING, because the numeric formula comes first. The
        // cell must read as an empty text, and "late" must land neither here nor in the numeric
        // cell after it.
        formula(s, 1, 1, result(0, 0));
        formula(s, 1, 2, number(7));  // ends the wait: the next STRING is nobody's
        string(s, "late");
        auto wb = xls::XlsWorkbook::from_bytes(
            xlstest::raw_workbook(biff, biff == 8 ? 1200 : 1252, {{.name = "S", .records = s}}));
        ASSERT_TRUE(wb) << wb.error().message;
        auto sheet = testsupport::read_sheet(*wb, 0);
        ASSERT_TRUE(sheet) << sheet.error().message;
        // The second row has three cells and is padded to the five of the first.
        EXPECT_EQ(xlstest::grid(*sheet),
                  (Grid{{"n:2.25", "t:abc", "b:1", "e:23", "t:"}, {"t:kept", "t:", "n:7", "", ""}}))
            << "BIFF" << biff;
    }
}

TEST(Container, SmallAndLargeStreamsInBothVersions) {
    std::vector<std::vector<CellSpec>> small = {{"tiny", 1}};
    std::vector<std::vector<CellSpec>> large;
    // 3000 rows take the workbook stream far past 4096 bytes, the usual size from which a compound
    // file keeps a stream in ordinary sectors instead of the mini stream.
    for (int i = 0; i < 3000; ++i) large.push_back({i, "row " + std::to_string(i), "中文内容"});
    for (const auto* rows : {&small, &large}) {
        // Version 3 files have sectors of 512 bytes, version 4 files of 4096, so sector offsets
        // and chain lengths differ for the same content.
        for (int version : {3, 4}) {
            for (bool shuffle : {false, true}) {
                WorkbookSpec book{.sheets = {{.name = "S", .rows = *rows}}};
                book.cfb_version = version;
                book.shuffle_directory = shuffle;
                const Grid g = read_first_sheet(book);
                // This stops the test before back() could meet an empty grid. A failed read also
                // comes back as a grid of one row holding the error message, which passes the
                // count for the small sheet and is then caught by the comparison below.
                ASSERT_EQ(g.size(), rows->size())
                    << version << shuffle << (g.empty() ? "" : g[0][0]);
                EXPECT_EQ(g.back()[0], rows == &small ? "t:tiny" : "n:2999");
            }
        }
    }
}

TEST(Container, WorkbookLargeEnoughToNeedDifatSectors) {
    // More than 109 FAT sectors (about 7 MB with 512-byte sectors) puts the rest in DIFAT sectors.
    std::vector<std::vector<CellSpec>> rows;
    const std::string filler(200, 'x');
    // The row number makes each text different, so a shared string table cannot store the filler
    // once and shrink the file.
    for (int i = 0; i < 40000; ++i) rows.push_back({i, filler + std::to_string(i)});
    WorkbookSpec book{.sheets = {{.name = "S", .rows = rows}}};
    const auto bytes = testsupport::write_workbook(book);
    // One 512-byte FAT sector holds 128 entries and covers 64 KB, so the 109 listed in the header
    // cover just under 7 MiB. Above 8 MiB the file is bound to need more, whatever the writer's
    // overhead.
    ASSERT_GT(bytes.size(), 8u << 20);
    auto wb = xls::XlsWorkbook::from_bytes(bytes);
    ASSERT_TRUE(wb) << wb.error().message;
    auto sheet = testsupport::read_sheet(*wb, 0);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->row_count(), 40000u);
    EXPECT_EQ(sheet->cell(39999, 1).text, filler + "39999");
}

TEST(Extent, ValueCellsDecideRowsAndWidth) {
    struct Case {
        const char* name;
        std::vector<std::vector<CellSpec>> rows;
        std::size_t row_count, width;
    };
    const CellSpec blank = CellSpec::make_blank();
    // Rows and columns count up to the last cell with a value. In "blanks after the last value"
    // that leaves 1 by 1 of two rows and three columns; in "far cell" the g at row index 3, column
    // index 6 gives 4 by 7, with the empty rows before it counted.
    const std::vector<Case> cases = {
        {"empty sheet", {}, 0, 0},
        {"only blanks", {{blank, blank, blank}}, 0, 0},
        {"blanks after the last value", {{1, blank, blank}, {blank}}, 1, 1},
        {"widest row decides", {{1}, {1, 2, 3, 4, 5}, {1, 2}}, 3, 5},
        {"far cell in column G", {{}, {}, {}, {{}, {}, {}, {}, {}, {}, "g"}}, 4, 7},
        {"empty text is a value", {{"", ""}}, 1, 2},
    };
    for (const auto& c : cases) {
        WorkbookSpec book{.sheets = {{.name = "S", .rows = c.rows}}};
        // A DIMENSIONS record that lies must not matter.
        book.sheets[0].dimensions_override = testsupport::Dimensions{0, 100, 0, 50};
        auto wb = xls::XlsWorkbook::from_bytes(testsupport::write_workbook(book));
        ASSERT_TRUE(wb) << c.name;
        auto sheet = testsupport::read_sheet(*wb, 0);
        ASSERT_TRUE(sheet) << c.name;
        EXPECT_EQ(sheet->row_count(), c.row_count) << c.name;
        EXPECT_EQ(sheet->width(), c.width) << c.name;
        // Rows shorter than the widest must still be handed out at full width.
        for (std::size_t r = 0; r < sheet->row_count(); ++r)
            EXPECT_EQ(sheet->row(r).size(), c.width);
    }
}

// Read in stretches, a sheet gives the same rows as read whole: each stretch starts at the row
// where the one before it stopped, empty rows included.
TEST(Rows, StretchesReadSideBySideGiveTheWholeSheet) {
    WorkbookSpec book{.sheets = {{.name = "S"}}};
    for (int i = 0; i < 300; ++i) {
        // Rows 7, 30, 53 and so on up to 283 are empty, 13 in all, so a stretch may begin or end
        // next to one. Row 299 has cells, which keeps the sheet at 300 rows.
        if (i % 23 == 7) {
            book.sheets[0].rows.push_back({});
            continue;
        }
        book.sheets[0].rows.push_back(
            {i, "文本" + std::to_string(i),
             CellSpec::make_formula_text("公式" + std::to_string(i % 5))});
    }
    for (const testsupport::TextRecord text :
         {testsupport::TextRecord::Auto, testsupport::TextRecord::Label}) {
        book.text = text;
        auto wb = xlstest::open_bytes(testsupport::write_workbook(book));
        ASSERT_TRUE(wb) << wb.error().message;
        const Grid whole = xlstest::grid(*testsupport::read_sheet(*wb, 0));
        for (std::size_t parts = 1; parts <= 9; ++parts) {
            auto readers = wb->row_parts(0, parts);
            ASSERT_TRUE(readers) << readers.error().message;
            // The number of parts is an upper limit and the reader may return fewer, but a sheet
            // of this size must really be divided when two or more are asked for.
            EXPECT_LE(readers->size(), parts);
            if (parts > 1) {
                EXPECT_GT(readers->size(), 1u);
            }
            Grid joined;
            for (auto& reader : *readers) {
                // What the reader says it will hand over, which the check sizes its lists by.
                const std::size_t expected = reader->expected_rows();
                const std::size_t first = joined.size();
                while (const sheet::Row* row = reader->next()) {
                    // The index counts from the top of the sheet, not of the stretch. It can match
                    // the number of rows joined so far only if empty rows are handed over as well
                    // and no row is lost or repeated between two stretches.
                    EXPECT_EQ(row->index, joined.size()) << parts;
                    std::vector<std::string> cells;
                    for (const sheet::Cell& c : row->cells) cells.push_back(xlstest::show(c));
                    // A row may come with fewer cells than the sheet is wide, while the whole grid
                    // is padded. An empty row, for example, becomes three empty strings here.
                    cells.resize(whole.empty() ? 0 : whole[0].size());
                    joined.push_back(cells);
                }
                // A null row ends the loop without saying why, so the error is asked for
                // separately.
                EXPECT_FALSE(reader->error());
                EXPECT_EQ(joined.size() - first, expected) << parts << " stretches";
            }
            EXPECT_EQ(joined, whole) << parts << " stretches";
        }
    }
}

TEST(Extent, TheFormatsLastRowAndColumn) {
    // All rows start out empty. Only the first and the last get cells, and the last has 255
    // default cells before its value, so the file is small while its extent is the full 65536 by
    // 256.
    std::vector<std::vector<CellSpec>> rows(65536);
    rows[0] = {"first"};
    rows[65535].resize(256);
    rows[65535][255] = 65536;
    auto wb = xls::XlsWorkbook::from_bytes(
        testsupport::write_workbook({.sheets = {{.name = "S", .rows = rows}}}));
    ASSERT_TRUE(wb) << wb.error().message;
    auto sheet = testsupport::read_sheet(*wb, 0);
    ASSERT_TRUE(sheet) << sheet.error().message;
    EXPECT_EQ(sheet->row_count(), 65536u);
    EXPECT_EQ(sheet->width(), 256u);
    EXPECT_EQ(sheet->cell(65535, 255).number, 65536);
    EXPECT_EQ(sheet->row(65535).back().number, 65536);
    // A row between the two filled ones still exists at full width and holds empty cells.
    EXPECT_EQ(sheet->row(30000)[0].kind, sheet::CellKind::Empty);
}

TEST(Extent, CellsBeyondARowOrTheSheetReadEmpty) {
    WorkbookSpec book{.sheets = {{.name = "S", .rows = {{1, 2, 3, 4, 5}, {"short"}}}}};
    auto wb = xls::XlsWorkbook::from_bytes(testsupport::write_workbook(book));
    ASSERT_TRUE(wb);
    auto sheet = testsupport::read_sheet(*wb, 0);
    EXPECT_EQ(xlstest::grid(*sheet)[1], (std::vector<std::string>{"t:short", "", "", "", ""}));
    EXPECT_EQ(sheet->cell(0, 6).kind, sheet::CellKind::Empty);  // column G of a five-column sheet
    EXPECT_EQ(sheet->cell(9, 0).kind, sheet::CellKind::Empty);  // below the last row
    // Even a row past the end comes back as wide as the sheet, so callers can index its columns.
    EXPECT_TRUE(sheet->row(9).size() == 5 && sheet->row(9)[0].kind == sheet::CellKind::Empty);
}

TEST(Sheets, OnlyWorksheetsInWorkbookOrder) {
    WorkbookSpec book{.sheets = {
                          {.name = "标注数据", .rows = {{"first"}}},
                          {.name = "Chart1", .kind = SheetKind::Chart},
                          {.name = "Hidden", .hidden = true, .rows = {{"hidden"}}},
                          {.name = "Macro1", .kind = SheetKind::Macro},
                          {.name = "Module1", .kind = SheetKind::VBModule},
                          {.name = "Empty"},
                      }};
    for (int biff : {8, 5}) {
        book.biff = biff;
        auto wb = xls::XlsWorkbook::from_bytes(testsupport::write_workbook(book));
        ASSERT_TRUE(wb) << wb.error().message;
        // Sheet numbers count worksheets alone: Hidden is third in the file but number 1 here, and
        // Empty, the sixth, is number 2. Hidden sheets are listed like the others.
        EXPECT_EQ(wb->sheet_names(), (std::vector<std::string>{"标注数据", "Hidden", "Empty"}))
            << biff;
        EXPECT_EQ(testsupport::read_sheet(*wb, 1)->cell(0, 0).text, "hidden");
        EXPECT_EQ(testsupport::read_sheet(*wb, 2)->row_count(), 0u);
        // Three is the first number past the end, although the file has six entries.
        const auto missing = testsupport::read_sheet(*wb, 3);
        ASSERT_FALSE(missing);
        EXPECT_NE(missing.error().message.find("no sheet 3"), std::string::npos);
    }
}

TEST(Sheets, SubstreamThatIsNoWorksheetIsNoSheet) {
    // The BOUNDSHEET says worksheet; the substream's BOF, or a WSBOOL flagging a dialog sheet,
    // says otherwise. Gnumeric opens a chart substream with two BOF records.
    auto wsbool = [](std::uint16_t flags) {
        std::vector<std::uint8_t> out;
        testsupport::put_record(out, 0x0081,
                                std::vector<std::uint8_t>{static_cast<std::uint8_t>(flags),
                                                          static_cast<std::uint8_t>(flags >> 8)});
        return out;
    };
    // 0x04C1 has bit 0x0010 clear, so the data sheet carries a WSBOOL and still counts as a
    // worksheet. The dialog case below differs from it in that one bit.
    std::vector<std::uint8_t> data = wsbool(0x04C1);
    std::vector<std::uint8_t> number{0, 0, 0, 0, 0x0F, 0};
    testsupport::put_f64(number, 7);
    testsupport::put_record(data, testsupport::rec::kNumber, number);
    struct Case {
        const char* name;
        std::uint16_t bof_type;
        std::vector<std::uint8_t> records;
    };
    for (int biff : {8, 5}) {
        // raw_workbook() already writes a BOF before the records, so the chart case has two in a
        // row but only one EOF. A reader that paired them up would run on into the next sheet. The
        // last two cases have no records, which leaves the BOF type as the only sign.
        const std::vector<Case> cases = {
            {"dialog sheet", 0x0010, wsbool(0x04C1 | 0x0010)},
            {"chart substream", 0x0020, xlstest::raw_bof(biff, 0x0020)},
            {"macro sheet substream", 0x0040, {}},
            {"module substream", 0x0006, {}},
        };
        for (const auto& c : cases) {
            // Neither entry sets boundsheet_type, so both are announced as worksheets.
            auto wb = xls::XlsWorkbook::from_bytes(xlstest::raw_workbook(
                biff, 1252,
                {{.name = "Other", .bof_type = c.bof_type, .records = c.records},
                 {.name = "Data", .records = data}}));
            ASSERT_TRUE(wb) << c.name << ": " << wb.error().message;
            EXPECT_EQ(wb->sheet_names(), std::vector<std::string>{"Data"})
                << c.name << " BIFF" << biff;
            auto first = testsupport::read_sheet(*wb, 0);
            ASSERT_TRUE(first) << c.name << ": " << first.error().message;
            // Sheet 0 must now lead to the second substream; the 7 stands only there.
            EXPECT_EQ(first->cell(0, 0).number, 7) << c.name << " BIFF" << biff;
            EXPECT_FALSE(testsupport::read_sheet(*wb, 1)) << c.name;
        }
    }
}

TEST(Sheets, WorkbookWithoutSheetsHasNoFirstSheet) {
    // Opening such a file succeeds, and the error comes when a sheet is asked for.
    auto wb = xls::XlsWorkbook::from_bytes(testsupport::write_workbook(WorkbookSpec{}));
    ASSERT_TRUE(wb);
    EXPECT_TRUE(wb->sheet_names().empty());
    EXPECT_FALSE(testsupport::read_sheet(*wb, 0));
}

TEST(CodePages, Biff5TextAndNamesDecodeThroughTheWorkbookCodePage) {
    struct Case {
        std::uint16_t code_page;
        std::string name, text;
    };
    // The name travels in the BOUNDSHEET record and the text in a cell record, so both paths have
    // to use the code page. In 1252 the euro sign is the byte 0x80, which plain Latin-1 would not
    // give back.
    const std::vector<Case> cases = {
        {936, "标注", "甲公司##新产品&&上市##正##600001"},
        {1252, "Feuille \xC3\xA9", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        WorkbookSpec book{
            .biff = 5, .codepage = c.code_page, .sheets = {{.name = c.name, .rows = {{c.text}}}}};
        auto wb = xls::XlsWorkbook::from_bytes(testsupport::write_workbook(book));
        ASSERT_TRUE(wb) << wb.error().message;
        EXPECT_EQ(wb->biff_version(), 5);
        EXPECT_EQ(wb->sheet_names(), std::vector<std::string>{c.name});
        EXPECT_EQ(testsupport::read_sheet(*wb, 0)->cell(0, 0).text, c.text);
    }
}

TEST(Open, ReadsFromAPathAndLetsGoOfTheFile) {
    const auto dir = std::filesystem::temp_directory_path() / "datacheck_xls_open";
    std::filesystem::create_directories(dir);
    // The u8 literal has the path built from UTF-8 on every platform, so the Chinese part of the
    // name does not depend on the system's code page.
    const auto path = dir / u8"标注 data_check.xls";
    {
        const auto bytes =
            testsupport::write_workbook({.sheets = {{.name = "S", .rows = {{"x", 1}}}}});
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before open() reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    auto wb = xls::XlsWorkbook::open(path);
    ASSERT_TRUE(wb) << wb.error().message;
    // No handle is kept: the file can go while the workbook is still in use.
    EXPECT_TRUE(std::filesystem::remove(path));
    // The sheet is read only after the file is gone, so everything it needs must already be in
    // memory.
    EXPECT_EQ(testsupport::read_sheet(*wb, 0)->cell(0, 0).text, "x");
    std::filesystem::remove_all(dir);
}

}  // namespace
