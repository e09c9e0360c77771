#include "support/xls_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/cfb_test_reader.h"

namespace testsupport {
namespace {

using check::Bytes;

std::uint16_t u16(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

std::uint32_t u32(std::span<const std::uint8_t> d, std::size_t at) {
    return u16(d, at) | static_cast<std::uint32_t>(u16(d, at + 2)) << 16;
}

std::vector<std::uint16_t> types_of(const std::vector<RecordRef>& records) {
    std::vector<std::uint16_t> types;
    for (const auto& r : records) types.push_back(r.type);
    return types;
}

// The records of the first worksheet between its DIMENSIONS (and ROW records) and its EOF.
std::vector<RecordRef> first_sheet_cells(const Bytes& stream) {
    const auto records = list_records(stream);
    std::vector<RecordRef> cells;
    int eofs = 0;
    bool started = false;
    for (const auto& r : records) {
        if (r.type == rec::kEof && ++eofs == 2) break;
        if (r.type == rec::kDimensions)
            started = true;
        else if (started && r.type != rec::kRow)
            cells.push_back(r);
    }
    return cells;
}

TEST(Rk, EncodesOnlyValuesItGivesBackExactly) {
    struct Case {
        double value;
        std::optional<std::uint32_t> rk;
    };
    const Case cases[] = {
        {0.0, 0x00000002},
        {1.0, 0x00000006},
        {-1.0, 0xFFFFFFFE},
        {536870911.0, 0x7FFFFFFE},  // largest 30-bit integer
        {536870912.0, 0x41C00000},  // one more: the IEEE form
        {0.5, 0x3FE00000},          // IEEE form
        {1.23, (123u << 2) | 0x3},  // integer / 100
        {0.1, (10u << 2) | 0x3},
        {-0.0, 0x80000000},  // not integer 0, which would read back as +0
        {3.14159, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(rk_encode(c.value), c.rk);
        if (c.rk) {
            EXPECT_EQ(rk_decode(*c.rk), c.value);
            EXPECT_EQ(std::signbit(rk_decode(*c.rk)), std::signbit(c.value));
        }
    }
}

TEST(Biff8, CellRecordsFollowTheNumberAndBlankRules) {
    const CellSpec blank = CellSpec::make_blank();
    const std::vector<CellSpec> row{
        1, 2, 3.14159, blank, blank, "x", true, CellSpec::make_error(kErrNA), blank, 7};
    struct Case {
        NumberRecord mode;
        std::vector<std::uint16_t> types;
    };
    using namespace rec;
    const Case cases[] = {
        {NumberRecord::Auto,
         {kMulRk, kNumber, kMulBlank, kLabelSst, kBoolErr, kBoolErr, kBlank, kRk}},
        {NumberRecord::RK,
         {kRk, kRk, kNumber, kMulBlank, kLabelSst, kBoolErr, kBoolErr, kBlank, kRk}},
        {NumberRecord::Number,
         {kNumber, kNumber, kNumber, kMulBlank, kLabelSst, kBoolErr, kBoolErr, kBlank, kNumber}},
    };
    for (const Case& c : cases) {
        const WorkbookSpec book{.sheets = {{.name = "S", .rows = {row}}}, .number = c.mode};
        EXPECT_EQ(types_of(first_sheet_cells(write_workbook_stream(book))), c.types);
    }
}

TEST(Biff8, BoundSheetOffsetsPointAtEachSheetsBof) {
    const WorkbookSpec book{
        .sheets = {{.name = "数据", .rows = {{"a", 1}}},
                   {.name = "Chart", .kind = SheetKind::Chart},
                   {.name = "Macros", .kind = SheetKind::Macro, .hidden = true, .rows = {{2}}}}};
    const Bytes stream = write_workbook_stream(book);
    const auto records = list_records(stream);
    struct Expected {
        std::uint16_t bof_type;
        std::uint8_t state, kind;
    };
    const Expected expected[] = {{0x0010, 0, 0}, {0x0020, 0, 2}, {0x0040, 1, 1}};
    std::size_t i = 0;
    for (const auto& r : records) {
        if (r.type != rec::kBoundSheet) continue;
        ASSERT_LT(i, 3u);
        const auto at = list_records(std::span(stream).subspan(u32(r.data, 0)));
        ASSERT_FALSE(at.empty());
        EXPECT_EQ(at[0].type, rec::kBof);
        EXPECT_EQ(u16(at[0].data, 2), expected[i].bof_type);
        EXPECT_EQ(r.data[4], expected[i].state);
        EXPECT_EQ(r.data[5], expected[i].kind);
        ++i;
    }
    EXPECT_EQ(i, 3u);
}

TEST(Biff8, DimensionsGiveTheRealExtentUnlessOverridden) {
    // Used rows 1 to 2 and columns 1 to 3; a blank cell counts, an absent one does not.
    SheetSpec sheet{.name = "S", .rows = {{}, {{}, "a", {}, 2}, {{}, {}, CellSpec::make_blank()}}};
    for (bool overridden : {false, true}) {
        if (overridden) sheet.dimensions_override = Dimensions{0, 9, 0, 9};
        const Bytes stream = write_workbook_stream({.sheets = {sheet}});
        const auto records = list_records(stream);
        const auto dim = std::find_if(records.begin(), records.end(), [](const RecordRef& r) {
            return r.type == rec::kDimensions;
        });
        ASSERT_NE(dim, records.end());
        EXPECT_EQ(u32(dim->data, 0), overridden ? 0u : 1u);
        EXPECT_EQ(u32(dim->data, 4), overridden ? 9u : 3u);
        EXPECT_EQ(u16(dim->data, 8), overridden ? 0u : 1u);
        EXPECT_EQ(u16(dim->data, 10), overridden ? 9u : 4u);
    }
}

// Reads the SST and its CONTINUE records back the way the format lays them out, counting the
// places where a string was broken.
struct SplitCounts {
    int after_header = 0, in_characters = 0, before_run = 0, in_phonetic = 0;
};

class ContinuedReader {
  public:
    explicit ContinuedReader(std::vector<std::span<const std::uint8_t>> parts) : parts_(parts) {}
    bool at_end() const { return pos_ == parts_[part_].size(); }
    std::size_t left() const { return parts_[part_].size() - pos_; }
    bool advance() {
        if (!at_end() || part_ + 1 >= parts_.size()) return false;
        ++part_;
        pos_ = 0;
        return true;
    }
    std::uint8_t byte() {
        if (at_end() && !advance()) throw std::runtime_error("read past the last record");
        return parts_[part_][pos_++];
    }
    std::uint16_t u16_here() {
        if (left() < 2) throw std::runtime_error("field broken across records");
        const std::uint16_t lo = byte();
        return static_cast<std::uint16_t>(lo | byte() << 8);
    }
    std::uint32_t u32_here() {
        const std::uint32_t lo = u16_here();
        return lo | static_cast<std::uint32_t>(u16_here()) << 16;
    }

    // `count` characters starting with width `wide`; a continuation restarts with its option.
    std::u16string chars(std::size_t count, bool wide, SplitCounts& counts) {
        std::u16string out;
        while (out.size() < count) {
            if (at_end()) {
                EXPECT_TRUE(advance()) << "characters run past the last record";
                const std::uint8_t option = byte();
                EXPECT_TRUE(option == 0 || option == 1) << "option byte " << int(option);
                wide = option & 1;
                ++(out.empty() ? counts.after_header : counts.in_characters);
            }
            if (wide)
                out.push_back(u16_here());
            else
                out.push_back(byte());
        }
        return out;
    }

  private:
    std::vector<std::span<const std::uint8_t>> parts_;
    std::size_t part_ = 0;
    std::size_t pos_ = 0;
};

// The data of the first record of `type` and of the CONTINUE records after it.
std::vector<std::span<const std::uint8_t>> continued_record(const Bytes& stream,
                                                            std::uint16_t type) {
    std::vector<std::span<const std::uint8_t>> parts;
    for (const auto& r : list_records(stream)) {
        if (parts.empty() && r.type == type)
            parts.push_back(r.data);
        else if (!parts.empty() && r.type == rec::kContinue)
            parts.push_back(r.data);
        else if (!parts.empty())
            break;
    }
    return parts;
}

std::vector<std::u16string> read_sst(const Bytes& stream, SplitCounts& counts) {
    ContinuedReader in(continued_record(stream, rec::kSst));
    in.u32_here();
    const std::uint32_t unique = in.u32_here();
    std::vector<std::u16string> strings;
    for (std::uint32_t i = 0; i < unique; ++i) {
        if (in.at_end()) in.advance();  // a string may start a new record, without an option byte
        const std::uint16_t cch = in.u16_here();
        if (in.left() == 0) throw std::runtime_error("string header broken across records");
        const std::uint8_t flags = in.byte();
        const std::uint16_t runs = (flags & 0x08) ? in.u16_here() : 0;
        const std::uint32_t ext = (flags & 0x04) ? in.u32_here() : 0;
        strings.push_back(in.chars(cch, flags & 1, counts));
        for (std::uint16_t r = 0; r < runs; ++r) {
            if (in.at_end() && in.advance()) ++counts.before_run;
            in.u32_here();  // a run never breaks
        }
        for (std::uint32_t b = 0; b < ext; ++b) {
            if (b > 0 && in.at_end()) ++counts.in_phonetic;
            in.byte();
        }
    }
    EXPECT_TRUE(in.at_end());
    return strings;
}

const std::vector<std::string> kTexts = {
    "short",
    "",
    "A Latin text long enough to need more than one record at small sizes, and then some more.",
    "完全是中文的一段比较长的文字，用来检查双字节字符在记录之间的断开位置是否正确。",
    "mixed 中文 and Latin text: café, naïve, 数据检查 again and again",
    "emoji \U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600 pairs stay whole",
};

TEST(Biff8, SharedStringsBreakAtEveryKindOfBoundary) {
    SplitCounts total;
    for (std::size_t max = 20; max <= 90; ++max)
        for (int runs : {0, 3})
            for (bool phonetic : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "max " << max << " runs " << runs << " phonetic " << phonetic);
                WorkbookSpec book{
                    .max_record_data = max, .rich_text_runs = runs, .phonetic = phonetic};
                SheetSpec sheet{.name = "S"};
                for (const auto& t : kTexts) sheet.rows.push_back({t, t});  // each used twice
                book.sheets.push_back(sheet);
                const Bytes stream = write_workbook_stream(book);
                for (const auto& r : list_records(stream)) EXPECT_LE(r.data.size(), max);
                const auto sst = continued_record(stream, rec::kSst);
                EXPECT_EQ(u32(sst[0], 0), 2 * kTexts.size());
                const auto strings = read_sst(stream, total);
                ASSERT_EQ(strings.size(), kTexts.size());
                for (std::size_t i = 0; i < kTexts.size(); ++i)
                    EXPECT_EQ(strings[i], utf8_to_utf16(kTexts[i]));
            }
    EXPECT_GT(total.after_header, 0);
    EXPECT_GT(total.in_characters, 0);
    EXPECT_GT(total.before_run, 0);
    EXPECT_GT(total.in_phonetic, 0);
}

TEST(Biff8, LongFormulaTextContinuesWithOptionBytes) {
    for (const auto& text : kTexts) {
        SCOPED_TRACE(text);
        const WorkbookSpec book{
            .sheets = {{.name = "S", .rows = {{CellSpec::make_formula_text(text)}}}},
            .max_record_data = 20};
        const Bytes stream = write_workbook_stream(book);
        ContinuedReader in(continued_record(stream, rec::kString));
        const std::uint16_t cch = in.u16_here();
        const std::uint8_t flags = in.byte();
        SplitCounts counts;
        EXPECT_EQ(in.chars(cch, flags & 1, counts), utf8_to_utf16(text));
        EXPECT_TRUE(in.at_end());
    }
}

TEST(Biff5, TextIsInTheWorkbookCodePage) {
    const WorkbookSpec book{.biff = 5, .sheets = {{.name = "表一", .rows = {{"中文"}}}}};
    const Bytes stream = write_workbook_stream(book);
    const auto records = list_records(stream);
    EXPECT_EQ(u16(records[0].data, 0), 0x0500);
    const Bytes gbk_name{0xB1, 0xED, 0xD2, 0xBB};
    const Bytes gbk_text{0xD6, 0xD0, 0xCE, 0xC4};
    bool label = false;
    for (const auto& r : records) {
        EXPECT_NE(r.type, rec::kSst);
        if (r.type == rec::kCodepage) {
            EXPECT_EQ(u16(r.data, 0), 936);
        }
        if (r.type == rec::kBoundSheet) {
            EXPECT_EQ(r.data[6], gbk_name.size());
            EXPECT_EQ(Bytes(r.data.begin() + 7, r.data.end()), gbk_name);
        }
        if (r.type == rec::kLabel) {
            label = true;
            EXPECT_EQ(u16(r.data, 6), gbk_text.size());
            EXPECT_EQ(Bytes(r.data.begin() + 8, r.data.end()), gbk_text);
        }
    }
    EXPECT_TRUE(label);
    const check::CfbView file = check::read_cfb(write_workbook(book));
    EXPECT_EQ(file.stream(u"Book"), stream);
    EXPECT_THROW(write_workbook_stream({.biff = 5, .codepage = 1252, .sheets = {{.name = "中"}}}),
                 std::invalid_argument);
}

TEST(Biff8, ShuffledWorkbookIsTheLastDirectoryEntry) {
    const WorkbookSpec book{.sheets = {{.name = "S", .rows = {{1}}}}, .shuffle_directory = true};
    const check::CfbView file = check::read_cfb(write_workbook(book));
    EXPECT_EQ(file.dir.at(3).name, u"Workbook");
    EXPECT_EQ(file.stream(u"Workbook"), write_workbook_stream(book));
}

}  // namespace
}  // namespace testsupport
