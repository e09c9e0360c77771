// Record sequences that real writers never produce but a crafted file can: each once made the
// reader misread a cell or read out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reader_test_util.h"
#include "support/biff_records.h"
#include "support/compound_file_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace testsupport;

constexpr std::uint16_t kShrFmla = 0x04BC;
constexpr std::uint16_t kFiller = 0x00E1;  // a record type the reader has no use for

Bytes cell_head(std::uint16_t row, std::uint16_t column) {
    Bytes d;
    put_u16(d, row);
    put_u16(d, column);
    put_u16(d, 0x0F);
    return d;
}

void put_formula_with_text_result(Bytes& s, std::uint16_t row, std::uint16_t column) {
    Bytes d = cell_head(row, column);
    d.insert(d.end(), {0, 0, 0, 0, 0, 0, 0xFF, 0xFF});  // result: a STRING record follows
    put_u16(d, 0);                                      // flags
    put_u32(d, 0);
    put_u16(d, 0);  // no formula tokens
    put_record(s, rec::kFormula, d);
}

void put_string(Bytes& s, const std::string& ascii) {
    Bytes d;
    put_u16(d, static_cast<std::uint16_t>(ascii.size()));
    put_u8(d, 0);
    d.insert(d.end(), ascii.begin(), ascii.end());
    put_record(s, rec::kString, d);
}

void put_label_sst(Bytes& s, std::uint16_t row, std::uint16_t column, std::uint32_t index) {
    Bytes d = cell_head(row, column);
    put_u32(d, index);
    put_record(s, rec::kLabelSst, d);
}

void put_number(Bytes& s, std::uint16_t row, std::uint16_t column, double v) {
    Bytes d = cell_head(row, column);
    put_f64(d, v);
    put_record(s, rec::kNumber, d);
}

// Appends records the reader skips until the stream is `size` bytes long.
void pad_to(Bytes& s, std::size_t size) {
    ASSERT_TRUE(s.size() == size || s.size() + 8 <= size);
    while (s.size() < size) {
        const std::size_t left = size - s.size();
        // Two records at the end, so that neither is shorter than its own header.
        const std::size_t data = left > 16008 ? 8000 : (left > 8004 ? left / 2 - 4 : left - 4);
        put_record(s, kFiller, Bytes(data, 0));
    }
}

const Bytes kSheetBof = {0x00, 0x06, 0x10, 0x00};

// A BIFF8 stream: globals with one worksheet "S" and a shared string table holding `shared`
// (ASCII, one string each, or given whole as `sst_records`), then the sheet's BOF, its
// records and its EOF. `globals_padding` puts the SST at that offset of the stream.
struct Crafted {
    std::vector<std::string> shared{};
    std::size_t globals_padding = 0;
    Bytes sst_records{};  // replaces the table built from `shared`
};

// The table's header counts `claimed` strings, by default as many as it holds.
Bytes sst_of(const std::vector<std::string>& shared, std::optional<std::uint32_t> claimed = {}) {
    Bytes d, s;
    put_u32(d, claimed.value_or(static_cast<std::uint32_t>(shared.size())));
    put_u32(d, claimed.value_or(static_cast<std::uint32_t>(shared.size())));
    for (const std::string& text : shared) {
        put_u16(d, static_cast<std::uint16_t>(text.size()));
        put_u8(d, 0);
        d.insert(d.end(), text.begin(), text.end());
    }
    put_record(s, rec::kSst, d);
    return s;
}

template <class SheetWriter>
Bytes crafted_file(const Crafted& c, SheetWriter&& write_sheet) {
    Bytes s;
    put_record(s, rec::kBof, Bytes{0x00, 0x06, 0x05, 0x00});
    put_record(s, rec::kCodepage, Bytes{0xB0, 0x04});
    Bytes bound;
    put_u32(bound, 0);
    bound.insert(bound.end(), {0, 0, 1, 0, 'S'});
    put_record(s, rec::kBoundSheet, bound);
    const std::size_t offset_field = s.size() - bound.size();
    if (c.globals_padding > 0) pad_to(s, c.globals_padding);
    const Bytes sst = c.sst_records.empty() ? sst_of(c.shared) : c.sst_records;
    s.insert(s.end(), sst.begin(), sst.end());
    put_record(s, rec::kEof, {});
    patch_u32(s, offset_field, static_cast<std::uint32_t>(s.size()));
    put_record(s, rec::kBof, kSheetBof);
    write_sheet(s);
    put_record(s, rec::kEof, {});
    return write_compound_file({{"Workbook", s}});
}

xlstest::Grid read_grid(const Bytes& file) {
    auto wb = xlstest::open_bytes(file);
    if (!wb) return {{"refused: " + wb.error().message}};
    auto sheet = testsupport::read_sheet(*wb, 0);
    if (!sheet) return {{"refused: " + sheet.error().message}};
    return xlstest::grid(*sheet);
}

TEST(Crafted, AFormulasStringBelongsToThatFormulaAlone) {
    const std::string long_text(3000, 'L');
    struct Case {
        const char* name;
        std::function<void(Bytes&)> records;
        xlstest::Grid expected;
    };
    const std::vector<Case> cases = {
        {"the same cell rewritten as a shared string before the STRING",
         [&](Bytes& s) {
             put_formula_with_text_result(s, 1, 0);
             put_label_sst(s, 1, 0, 0);
             put_string(s, long_text);
         },
         {{""}, {"t:shared"}}},
        {"the same, with a short STRING",
         [&](Bytes& s) {
             put_formula_with_text_result(s, 1, 0);
             put_label_sst(s, 1, 0, 0);
             put_string(s, "short");
         },
         {{""}, {"t:shared"}}},
        {"another cell before the STRING ends the wait",
         [&](Bytes& s) {
             put_formula_with_text_result(s, 1, 0);
             put_number(s, 2, 0, 5);
             put_string(s, "late");
         },
         {{""}, {"t:"}, {"n:5"}}},
        {"a shared formula record between them keeps it",
         [&](Bytes& s) {
             put_formula_with_text_result(s, 1, 0);
             put_record(s, kShrFmla, Bytes(10, 0));
             put_string(s, "kept");
         },
         {{""}, {"t:kept"}}},
        {"a second STRING is nobody's",
         [&](Bytes& s) {
             put_formula_with_text_result(s, 1, 0);
             put_string(s, "first");
             put_string(s, "second");
         },
         {{""}, {"t:first"}}},
        {"a formula whose STRING never comes",
         [&](Bytes& s) { put_formula_with_text_result(s, 0, 1); },
         {{"", "t:"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_grid(crafted_file({.shared = {"shared"}}, c.records)), c.expected) << c.name;
    }
}

// The shared string table's counts are hints: Excel reads a table that holds fewer strings than
// it claims, even none, and only a cell that uses a string past those there is damage. A count
// of billions in a small file allocates nothing for them.
TEST(Crafted, SharedStringCountsAreHints) {
    struct Case {
        const char* name;
        std::vector<std::string> shared;
        std::uint32_t claimed;
        std::vector<std::uint32_t> used;  // by LABELSST cells in row 0
        xlstest::Grid expected;
    };
    const std::vector<Case> cases = {
        {"claims more than it holds", {"a", "b"}, 5, {0, 1}, {{"t:a", "t:b"}}},
        {"claims billions, holds two", {"a", "b"}, 0xFFFFFFFF, {1}, {{"t:b"}}},
        {"claims many, holds none, none used", {}, 1000000, {}, {{"n:1"}}},
        {"a cell uses one past those there",
         {"a", "b"},
         5,
         {0, 2},
         {{"refused: LABELSST refers to string 2 of 2"}}},
        {"holds none, a cell uses one",
         {},
         1000,
         {0},
         {{"refused: LABELSST refers to string 0 of 0"}}},
    };
    for (const Case& c : cases) {
        const Bytes file =
            crafted_file({.sst_records = sst_of(c.shared, c.claimed)}, [&](Bytes& s) {
                for (std::size_t i = 0; i < c.used.size(); ++i)
                    put_label_sst(s, 0, static_cast<std::uint16_t>(i), c.used[i]);
                if (c.used.empty()) put_number(s, 0, 0, 1);
            });
        EXPECT_EQ(read_grid(file), c.expected) << c.name;
    }
}

// The reader once read files through a 1 MiB window: a record whose text continued into a
// CONTINUE record lying across the window's end was misread. Every offset of the break inside
// each kind of continued text is tried.
TEST(Crafted, TextContinuedAcrossAMebibyteBoundary) {
    constexpr std::size_t kBoundary = std::size_t{1} << 20;
    // "ABCDEFGH" in a record of `type` after `head`: four characters in it, four continued.
    const auto continued = [](std::uint16_t type, Bytes head) {
        Bytes out;
        put_u16(head, 8);
        put_u8(head, 0);
        head.insert(head.end(), {'A', 'B', 'C', 'D'});
        put_record(out, type, head);
        put_record(out, rec::kContinue, Bytes{0, 'E', 'F', 'G', 'H'});
        return out;
    };
    // A LABEL at (1, 0); a formula at (1, 0) whose STRING continues; the shared string table.
    const Bytes label = continued(rec::kLabel, cell_head(1, 0));
    Bytes formula;
    put_formula_with_text_result(formula, 1, 0);
    const Bytes string = continued(rec::kString, {});
    formula.insert(formula.end(), string.begin(), string.end());
    const Bytes sst = continued(rec::kSst, Bytes{1, 0, 0, 0, 1, 0, 0, 0});
    // More records after them, so that whatever was read past the boundary replaced all that
    // had been read before it.
    const auto pad_after = [&](Bytes& s) { pad_to(s, s.size() + kBoundary + 4096); };
    const xlstest::Grid expected = {{""}, {"t:ABCDEFGH"}};
    const std::pair<const char*, const Bytes*> in_sheet[] = {{"LABEL", &label},
                                                             {"FORMULA + STRING", &formula}};
    for (const auto& [name, records] : in_sheet) {
        for (std::size_t at = 0; at <= records->size(); ++at) {
            const Bytes file = crafted_file({}, [&](Bytes& s) {
                pad_to(s, kBoundary - at);
                s.insert(s.end(), records->begin(), records->end());
                pad_after(s);
            });
            EXPECT_EQ(read_grid(file), expected) << name << ", boundary " << at << " bytes in";
        }
    }
    for (std::size_t at = 0; at <= sst.size(); ++at) {
        const Crafted c{.globals_padding = kBoundary - at, .sst_records = sst};
        const Bytes file = crafted_file(c, [&](Bytes& s) {
            put_label_sst(s, 1, 0, 0);
            pad_after(s);
        });
        EXPECT_EQ(read_grid(file), expected) << "SST, boundary " << at << " bytes in";
    }
}

// One walk once read the first record of the next row before it decoded the row it was on, so
// a damaged record there failed the sheet before the text of the row before it did; read in
// stretches cut between the two rows, the sheet failed with the text's fault. Both faults are
// put at every pair of rows, so that some stretch ends between them for every count.
TEST(Crafted, AFaultReadAheadWaitsForTheRowBeforeIt) {
    constexpr std::uint16_t kRows = 40;
    const std::string expected = "LABEL runs past its record: need 98 bytes, 0 left";
    for (std::uint16_t fault_row = 0; fault_row + 1 < kRows; ++fault_row) {
        const Bytes file = crafted_file({}, [&](Bytes& s) {
            for (std::uint16_t row = 0; row < kRows; ++row) {
                Bytes d = cell_head(row, 0);
                if (row == fault_row) {
                    put_u16(d, 100);  // characters, of which the record holds two
                    put_u8(d, 0);
                    d.insert(d.end(), {'a', 'b'});
                    put_record(s, rec::kLabel, d);
                } else if (row == fault_row + 1) {
                    d.insert(d.end(), {9, 0, 0, 0, 0, 0, 0xFF, 0xFF});  // no such result type
                    d.insert(d.end(), 8, 0);
                    put_record(s, rec::kFormula, d);
                } else {
                    put_number(s, row, 0, row);
                }
            }
        });
        auto wb = xlstest::open_bytes(file);
        ASSERT_TRUE(wb) << wb.error().message;
        for (std::size_t parts = 1; parts <= 8; ++parts) {
            // One part: the whole sheet in one walk.
            std::vector<std::unique_ptr<sheet::RowReader>> readers;
            if (parts == 1) {
                auto whole = wb->rows(0);
                ASSERT_TRUE(whole) << whole.error().message;
                readers.push_back(std::move(*whole));
            } else {
                auto cut = wb->row_parts(0, parts);
                ASSERT_TRUE(cut) << cut.error().message;
                readers = std::move(*cut);
            }
            // The stretches are joined as the check joins them: the first fault wins.
            std::string error = "none";
            for (auto& reader : readers) {
                while (reader->next()) {
                }
                if (reader->error()) {
                    error = reader->error()->message;
                    break;
                }
            }
            EXPECT_EQ(error, expected) << "faults in rows " << fault_row << " and " << fault_row + 1
                                       << ", " << parts << " parts";
        }
    }
}

}  // namespace
