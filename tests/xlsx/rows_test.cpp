// Where cells and rows land: gaps, rows and cells without numbers, the order rules, the
// format's limits, and what a row's texts point into.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sheet/side_by_side.h"
#include "xlsx_test_util.h"

namespace {

using xlsxtest::Grid;
using xlsxtest::read_rows;

struct RowCase {
    const char* name;
    std::string rows;
    Grid want;
    friend void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }
};

class Rows : public testing::TestWithParam<RowCase> {};

TEST_P(Rows, ReadAs) {
    EXPECT_EQ(read_rows(GetParam().rows), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Placement, Rows,
    testing::Values(
        RowCase{"gaps_become_empty_rows_and_cells",
                R"(<row r="2"><c r="C2"><v>1</v></c></row><row r="4"><c r="A4"><v>2</v></c></row>)",
                {{}, {"", "", "n:1"}, {}, {"n:2"}}},
        RowCase{"rows_and_cells_without_r_follow_the_one_before",
                R"(<row><c><v>1</v></c><c><v>2</v></c></row><row r="3"><c r="B3"><v>3</v></c>)"
                R"(<c><v>4</v></c></row><row><c><v>5</v></c></row>)",
                {{"n:1", "n:2"}, {}, {"", "n:3", "n:4"}, {"n:5"}}},
        // A row that holds no value shows only as a gap before a later row that holds one.
        RowCase{"rows_without_values_at_the_end_are_not_rows",
                R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2" s="4" customFormat="1"/>)"
                R"(<row r="3"><c r="A3" s="2"/></row><row r="9"><c r="A9" s="2"/></row>)",
                {{"n:1"}}},
        RowCase{"blank_cells_far_right_do_not_widen_a_row",
                R"(<row r="1"><c r="B1"><v>1</v></c><c r="XFD1" s="1"/></row>)",
                {{"", "n:1"}}},
        RowCase{"rows_without_values_between_are_empty_rows",
                R"(<row r="1" spans="1:2"/><row r="2"><c r="B2"><v>1</v></c></row>)",
                {{}, {"", "n:1"}}},
        RowCase{"cells_out_of_order_in_a_row_are_placed_by_column",
                R"(<row r="1"><c r="C1"><v>3</v></c><c r="A1"><v>1</v></c></row>)",
                {{"n:1", "", "n:3"}}},
        // The same cell twice: the later one wins, even when it is blank.
        RowCase{"a_later_cell_for_the_same_place_wins",
                R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="A1"><v>9</v></c>)"
                R"(<c r="B1" s="1"/></row>)",
                {{"n:9"}}},
        RowCase{"rows_going_backwards_are_damage",
                R"(<row r="3"><c r="A3"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>)",
                {{},
                 {},
                 {"n:1"},
                 {"error: xl/worksheets/sheet1.xml is damaged: row 2 comes after row 3 (rows must "
                  "go forward)"}}},
        RowCase{"the_same_row_twice_is_damage",
                R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1"><c r="B1"><v>2</v></c></row>)",
                {{"n:1"},
                 {"error: xl/worksheets/sheet1.xml is damaged: row 1 comes after row 1 (rows must "
                  "go forward)"}}},
        RowCase{"last_column_is_xfd", R"(<row r="1"><c r="XFD1"><v>1</v></c></row>)", {[] {
                    std::vector<std::string> row(16384);
                    row.back() = "n:1";
                    return row;
                }()}},
        RowCase{"a_column_past_xfd_is_refused",
                R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)",
                {{"error: xl/worksheets/sheet1.xml is damaged: cell reference \"XFE1\" in row 1 "
                  "is not a cell from A1 to XFD1048576"}}},
        RowCase{"a_cell_without_r_past_xfd_is_refused",
                R"(<row r="1"><c r="XFD1"><v>1</v></c><c><v>2</v></c></row>)",
                {{"error: xl/worksheets/sheet1.xml has more than 16,384 columns in row 1"}}},
        RowCase{"a_row_past_1048576_is_refused",
                R"(<row r="1048577"><c r="A1048577"><v>1</v></c></row>)",
                {{"error: xl/worksheets/sheet1.xml is damaged: row number \"1048577\" is not one "
                  "from 1 to 1,048,576"}}},
        RowCase{"a_row_without_r_past_1048576_is_refused",
                R"(<row r="1048576"><c r="A1048576"/></row><row><c><v>1</v></c></row>)",
                {{"error: xl/worksheets/sheet1.xml has more than 1,048,576 rows"}}},
        RowCase{
            "an_unknown_cell_type_is_damage",
            R"(<row r="1"><c r="A1" t="x"><v>1</v></c></row>)",
            {{"error: xl/worksheets/sheet1.xml is damaged: cell A1 has the unknown type \"x\""}}},
        RowCase{"a_number_that_is_not_one_is_damage",
                R"(<row r="1"><c r="AB1"><v>1,5</v></c></row>)",
                {{"error: xl/worksheets/sheet1.xml is damaged: cell AB1 holds \"1,5\", not a "
                  "number"}}},
        RowCase{"a_shared_string_past_the_table_is_damage",
                R"(<row r="7"><c r="B7" t="s"><v>0</v></c></row>)",
                {{"error: xl/worksheets/sheet1.xml is damaged: cell B7 refers to shared string 0, "
                  "but the table holds 0"}}},
        RowCase{"empty_sheet_data", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RowsLimits, TheLastRowOfTheSheetIsRead) {
    const Grid g = read_rows(R"(<row r="1048576"><c r="B1048576"><v>7</v></c></row>)");
    ASSERT_EQ(g.size(), 1048576u);
    EXPECT_EQ(g.back(), (std::vector<std::string>{"", "n:7"}));
    EXPECT_TRUE(g[1048574].empty());
}

// Texts of a row stay valid until the next row, however many texts the row holds and however
// long they are (the row's store grows in blocks that do not move).
TEST(RowsTexts, StayValidUntilTheNextRow) {
    std::string rows;
    std::vector<std::string> want;
    for (int c = 0; c < 40; ++c) {
        const std::string text(static_cast<std::size_t>(5000 + c), static_cast<char>('a' + c % 26));
        rows += "<c t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
        want.push_back(text);
    }
    testsupport::XlsxBook book{
        .sheets = {{.name = "S", .rows = "<row>" + rows + "</row><row>" + rows + "</row>"}}};
    auto wb = xlsx::XlsxWorkbook::from_bytes(testsupport::write_xlsx(book));
    ASSERT_TRUE(wb) << wb.error().message;
    auto reader = (*wb)->rows(0);
    ASSERT_TRUE(reader);
    for (int r = 0; r < 2; ++r) {
        const sheet::Row* row = (*reader)->next();
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->cells.size(), want.size());
        for (std::size_t c = 0; c < want.size(); ++c) EXPECT_EQ(row->cells[c].text, want[c]);
    }
    EXPECT_EQ((*reader)->next(), nullptr);
    EXPECT_FALSE((*reader)->error());
}

// Two readers of one book go their own ways.
TEST(RowsReaders, TwoReadersOfOneSheetAreIndependent) {
    testsupport::XlsxBook book{.sheets = {{.name = "S",
                                           .rows = R"(<row><c><v>1</v></c></row>)"
                                                   R"(<row><c><v>2</v></c></row>)"}}};
    auto wb = xlsx::XlsxWorkbook::from_bytes(testsupport::write_xlsx(book));
    ASSERT_TRUE(wb);
    auto a = (*wb)->rows(0), b = (*wb)->rows(0);
    EXPECT_EQ((*a)->next()->cells[0].number, 1);
    EXPECT_EQ((*a)->next()->cells[0].number, 2);
    EXPECT_EQ((*b)->next()->cells[0].number, 1);
    EXPECT_EQ((*a)->next(), nullptr);
}

// A large part is inflated on a thread of its own, a few pieces ahead of the parser, once the
// thread budget has a slot free, and as it is read until then: it reads as any other whichever
// way, its damage is found where it lies, and a reader left part way stops that thread.
TEST(RowsLarge, PartsInflatedAheadReadAlike) {
    std::string rows;
    constexpr int kRows = 120000;
    for (int r = 0; r < kRows; ++r)
        rows += "<row><c><v>" + std::to_string(r) + "</v></c><c t=\"inlineStr\"><is><t>行" +
                std::to_string(r % 977) + "</t></is></c></row>";
    ASSERT_GT(rows.size(), std::size_t{4} << 20);
    const auto bytes = testsupport::write_xlsx({.sheets = {{.name = "S", .rows = rows}}});
    struct Slots {
        const char* name;
        bool held_at_open, freed_part_way;
    };
    for (const Slots slots :
         {Slots{"a slot free", false, false}, Slots{"no slot free", true, false},
          Slots{"a slot freed part way", true, true}}) {
        SCOPED_TRACE(slots.name);
        std::vector<sheet::ThreadSlot> held;
        if (slots.held_at_open)
            while (sheet::ThreadSlot slot = sheet::ThreadSlot::take())
                held.push_back(std::move(slot));
        auto wb = xlsx::XlsxWorkbook::from_bytes(bytes);
        ASSERT_TRUE(wb) << wb.error().message;
        auto reader = (*wb)->rows(0);
        ASSERT_TRUE(reader);
        int count = 0;
        while (const sheet::Row* row = (*reader)->next()) {
            ASSERT_EQ(row->cells.size(), 2u);
            ASSERT_EQ(row->cells[0].number, count);
            ASSERT_EQ(row->cells[1].text, "行" + std::to_string(count % 977));
            if (++count == kRows / 3 && slots.freed_part_way) held.clear();
        }
        EXPECT_FALSE((*reader)->error());
        EXPECT_EQ(count, kRows);
        auto left = (*wb)->rows(0);
        for (int r = 0; r < 5; ++r) ASSERT_NE((*left)->next(), nullptr);
    }
    // A byte in the middle of the sheet's compressed data changed.
    const std::string name = "xl/worksheets/sheet1.xml";
    auto damaged = bytes;
    const auto at = std::search(damaged.begin(), damaged.end(), name.begin(), name.end());
    ASSERT_NE(at, damaged.end());
    at[static_cast<long>(name.size()) + 60000] ^= 0x55;
    auto wb = xlsx::XlsxWorkbook::from_bytes(damaged);
    ASSERT_TRUE(wb) << wb.error().message;
    auto reader = (*wb)->rows(0);
    ASSERT_TRUE(reader);
    while ((*reader)->next() != nullptr) {
    }
    ASSERT_TRUE((*reader)->error());
    EXPECT_EQ((*reader)->error()->kind, sheet::ErrorKind::Damaged) << (*reader)->error()->message;
}

}  // namespace

namespace {

// A shared string table large enough to be inflated ahead, its memory readied by that thread
// while the parser writes the texts into it, in LibreOffice's shape (every text in runs whose
// properties are skipped): every text reads back whole, wherever the pieces and pages fall.
TEST(RowsLarge, LargeSharedStringTableReadsWhole) {
    testsupport::WorkbookSpec book{.sheets = {{.name = "S"}}};
    std::vector<std::string> want;
    for (int i = 0; i < 40000; ++i) {
        std::string text = "公司" + std::to_string(i) + " (600" + std::to_string(i % 977) + ") ";
        for (int k = 0; k < 40; ++k) text += "新闻";
        want.push_back(text);
        book.sheets[0].rows.push_back({i, text});
    }
    const auto bytes = testsupport::write_xlsx_table(book, {.libreoffice_shape = true});
    const Grid got = xlsxtest::read_bytes(bytes);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i].at(1), "t:" + want[i]) << "row " << i;  // a shared text
    // The table is read on by whichever of two readers on two threads needs a text first.
    auto wb = xlsx::XlsxWorkbook::from_bytes(bytes);
    ASSERT_TRUE(wb);
    Grid other_got;
    std::thread other([&] { other_got = xlsxtest::read_grid(**wb, 0); });
    EXPECT_EQ(xlsxtest::read_grid(**wb, 0), got);
    other.join();
    EXPECT_EQ(other_got, got);
}

}  // namespace
