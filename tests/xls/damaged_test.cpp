// Files the reader must refuse with a reason: foreign formats, encrypted workbooks, and damaged
// variants of valid files. None of them may crash, hang or read out of bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iomanip>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef __unix__
#include <sys/stat.h>
#endif

#include "reader_test_util.h"
#include "support/biff_records.h"
#include "support/compound_file_writer.h"
#include "support/kept_inputs.h"
#include "support/xls_writer.h"
#include "xls/workbook.h"

// Every allocation of this test program is counted, so that a test can weigh what the reader
// holds at its peak against the size of the file it read. All forms are replaced, as the
// sanitizers replace them all.
namespace {
std::atomic<std::size_t> g_live_bytes{0};
std::atomic<std::size_t> g_peak_bytes{0};
constexpr std::size_t kSizeHeader = 16;  // keeps the block aligned like malloc's

void* counted_alloc(std::size_t n) noexcept {
    void* block = std::malloc(n + kSizeHeader);
    if (block == nullptr) return nullptr;
    *static_cast<std::size_t*>(block) = n;
    const std::size_t live = g_live_bytes += n;
    std::size_t peak = g_peak_bytes;
    while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + kSizeHeader;
}

void* counted_alloc_or_throw(std::size_t n) {
    void* p = counted_alloc(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void counted_free(void* p) noexcept {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - kSizeHeader;
    g_live_bytes -= *static_cast<std::size_t*>(block);
    std::free(block);
}
}  // namespace

void* operator new(std::size_t n) {
    return counted_alloc_or_throw(n);
}
void* operator new[](std::size_t n) {
    return counted_alloc_or_throw(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return counted_alloc(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return counted_alloc(n);
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    counted_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    counted_free(p);
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::CellSpec;
using testsupport::WorkbookSpec;

WorkbookSpec small_book() {
    return {
        .sheets = {{.name = "S",
                    .rows = {{"ID", "新闻", "标注"}, {1, "甲公司", "a##b"}, {2.5, true, "x"}}}}};
}

WorkbookSpec large_book() {
    WorkbookSpec book{.sheets = {{.name = "S"}}};
    for (int i = 0; i < 400; ++i)
        book.sheets[0].rows.push_back({i, "较长的中文新闻文本" + std::to_string(i), "x##y"});
    book.max_record_data = 300;
    return book;
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

std::string open_error(const Bytes& bytes) {
    auto wb = xls::XlsWorkbook::from_bytes(bytes);
    if (!wb) return wb.error().message;
    auto sheet = testsupport::read_sheet(*wb, 0);
    if (!sheet) return sheet.error().message;
    return "";
}

// Reads every row of every sheet and every byte of every text, the way the checks read a sheet.
std::size_t touch_all(const xls::XlsWorkbook& wb) {
    std::size_t sum = 0;
    for (std::size_t s = 0; s < wb.sheet_count(); ++s) {
        auto rows = wb.rows(s);
        if (!rows) continue;
        while (const sheet::Row* row = (*rows)->next())
            for (const sheet::Cell& c : row->cells)
                for (const char ch : c.text) sum += static_cast<unsigned char>(ch);
    }
    return sum;
}

// The first sheet's grid, or an empty grid when the workbook or sheet was refused.
xlstest::Grid read_all(const Bytes& bytes) {
    auto wb = xls::XlsWorkbook::from_bytes(bytes);
    if (!wb) return {};
    touch_all(*wb);
    auto first = testsupport::read_sheet(*wb, 0);
    return first ? xlstest::grid(*first) : xlstest::Grid{};
}

// The counts must take in what the standard library allocates and frees in its own compiled
// code. Where the replacement reaches only this program's code (libstdc++ as a Windows DLL),
// they do not, and a block one side allocates is freed by the other: the heap is damaged.
TEST(CountedAllocations, TakeInWhatTheStandardLibraryAllocatesItself) {
    constexpr std::size_t kPadding = std::size_t{1} << 16;
    const std::size_t before = g_live_bytes;
    {
        std::ostringstream out;
        out << std::setw(static_cast<int>(kPadding)) << 'x';  // the padding is the library's
        EXPECT_GE(g_live_bytes - before, kPadding);
    }
    EXPECT_EQ(g_live_bytes, before);
}

TEST(Refused, ForeignFilesAndEncryptedWorkbooks) {
    Bytes zip = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
    zip.resize(600, 0);
    Bytes csv(600, 'a');
    const std::string text = "ID,新闻,标注\n1,甲公司,a##b\n";
    Bytes biff4 = {0x09, 0x04, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00};
    Bytes no_workbook = testsupport::write_compound_file({{"Other", Bytes(100, 1)}});
    WorkbookSpec encrypted = small_book();
    encrypted.filepass = true;
    const Bytes valid = testsupport::write_workbook(small_book());
    Bytes biff4_stream;
    testsupport::put_record(biff4_stream, 0x0409, Bytes{0, 0, 0x10, 0});
    Bytes xlsx = zip;
    const std::string central = "PK\x01\x02 xl/workbook.xml";
    xlsx.insert(xlsx.end(), central.begin(), central.end());
    const Bytes encrypted_xlsx = testsupport::write_compound_file(
        {{"EncryptionInfo", Bytes(200, 1)}, {"EncryptedPackage", Bytes(5000, 2)}});
    using K = sheet::ErrorKind;
    struct Case {
        const char* name;
        Bytes bytes;
        K kind;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty", {}, K::Damaged, "empty"},
        {"zip archive", zip, K::OtherFormat, "zip"},
        {"zipped XML workbook", xlsx, K::OtherFormat,
         "a zipped XML workbook saved under an .xls name: rename it .xlsx"},
        {"password-protected zipped XML workbook", encrypted_xlsx, K::Encrypted, ".xlsx"},
        {"csv", Bytes(text.begin(), text.end()), K::OtherFormat, "not a legacy .xls"},
        {"letters", csv, K::OtherFormat, "not a legacy .xls"},
        {"stand-alone BIFF4", biff4, K::Unsupported, "BIFF2-4"},
        {"BIFF8 records without their container", testsupport::write_workbook_stream(small_book()),
         K::Unsupported, "bare BIFF"},
        {"compound file without workbook", no_workbook, K::OtherFormat, "no workbook stream"},
        {"encrypted", testsupport::write_workbook(encrypted), K::Encrypted, "encrypted"},
        {"BIFF4 inside a compound file",
         testsupport::write_compound_file({{"Workbook", biff4_stream}}), K::Unsupported, "BIFF2-4"},
        {"cut inside the header", Bytes(valid.begin(), valid.begin() + 300), K::Damaged,
         "truncated"},
    };
    for (const auto& c : cases) {
        auto wb = xls::XlsWorkbook::from_bytes(c.bytes);
        ASSERT_FALSE(wb) << c.name;
        EXPECT_EQ(wb.error().kind, c.kind) << c.name << ": " << wb.error().message;
        EXPECT_NE(wb.error().message.find(c.reason), std::string::npos)
            << c.name << ": " << wb.error().message;
    }
}

// What a path names decides the reason before any byte is read; a FIFO is never opened, since
// opening it would wait for a writer that may never come.
TEST(Refused, PathsThatNameNoReadableFileSayWhatTheyAre) {
    const auto dir = std::filesystem::temp_directory_path() / "datacheck_refused";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "data_check.xls");
    struct Case {
        const char* name;
        std::filesystem::path path;
        sheet::ErrorKind kind;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"directory", dir / "data_check.xls", sheet::ErrorKind::NotRegularFile, "directory"},
        {"missing", dir / "missing.xls", sheet::ErrorKind::NotFound, "does not exist"},
        {"missing folder on the way", dir / "nowhere" / "book.xls", sheet::ErrorKind::NotFound,
         "does not exist"},
    };
#ifdef _WIN32
    // Windows names an over-long name as missing.
    cases.push_back({"name too long", dir / std::string(300, 'x'), sheet::ErrorKind::NotFound,
                     "does not exist"});
#else
    cases.push_back(
        {"name too long", dir / std::string(300, 'x'), sheet::ErrorKind::Unreadable, "too long"});
#endif
#ifdef __unix__
    const auto fifo = dir / "fifo.xls";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({"FIFO", fifo, sheet::ErrorKind::NotRegularFile, "FIFO"});
    cases.push_back(
        {"character device", "/dev/zero", sheet::ErrorKind::NotRegularFile, "character device"});
    std::filesystem::create_symlink("loop_b.xls", dir / "loop_a.xls");
    std::filesystem::create_symlink("loop_a.xls", dir / "loop_b.xls");
    cases.push_back(
        {"symbolic link loop", dir / "loop_a.xls", sheet::ErrorKind::Unreadable, "loop"});
#endif
    for (const Case& c : cases) {
        // On a thread of its own, so that an open that blocks fails the test instead of hanging it.
        auto done = std::make_shared<std::promise<sheet::Error>>();
        auto result = done->get_future();
        std::thread([done, path = c.path] {
            auto wb = xls::XlsWorkbook::open(path);
            done->set_value(wb ? sheet::Error{} : wb.error());
        }).detach();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        const sheet::Error error = result.get();
        EXPECT_EQ(error.kind, c.kind) << c.name << ": " << error.message;
        EXPECT_NE(error.message.find(c.reason), std::string::npos)
            << c.name << ": " << error.message;
    }
    std::filesystem::remove_all(dir);
}

// A valid workbook laid out so that tests know where to damage it.
struct Laid {
    Bytes stream;  // the BIFF stream alone
    Bytes file;
    testsupport::CfbLayout layout;
};

Laid lay(const WorkbookSpec& book, const Bytes* stream_override = nullptr) {
    Laid l;
    l.stream = stream_override ? *stream_override : testsupport::write_workbook_stream(book);
    l.file = testsupport::write_compound_file({{"Workbook", l.stream}}, {}, &l.layout);
    return l;
}

std::size_t sector_offset(const Laid& l, std::uint32_t sector) {
    return (std::size_t{sector} + 1) * l.layout.sector_size;
}
std::size_t dir_entry_offset(const Laid& l, std::uint32_t entry) {
    const std::uint32_t per_sector = l.layout.sector_size / 128;
    return sector_offset(l, l.layout.directory_sectors.at(entry / per_sector)) +
           128 * (entry % per_sector);
}
std::size_t fat_entry_offset(const Laid& l, std::uint32_t sector) {
    const std::uint32_t per_sector = l.layout.sector_size / 4;
    return sector_offset(l, l.layout.fat_sectors.at(sector / per_sector)) +
           4 * (sector % per_sector);
}

// Offset in the stream of the first record of `type` at or after `from`.
std::size_t find_record(const Bytes& stream, std::uint16_t type, std::size_t from = 0) {
    for (const auto& r : testsupport::list_records(stream))
        if (r.type == type && r.offset >= from) return r.offset;
    ADD_FAILURE() << "no record " << type;
    return 0;
}

TEST(Damaged, ContainerFaultsFailCleanly) {
    const Laid big = lay(large_book());
    const Laid small = lay(small_book());
    ASSERT_FALSE(big.layout.in_mini_stream.at(0));
    ASSERT_TRUE(small.layout.in_mini_stream.at(0));
    const std::uint32_t wb_entry = big.layout.entry.at(0);
    const std::uint32_t first = big.layout.first_sector.at(0);
    struct Case {
        const char* name;
        const Laid* base;
        std::function<void(Bytes&)> damage;
    };
    const std::vector<Case> cases = {
        {"stream chain loops on its first sector", &big,
         [&](Bytes& b) { put32(b, fat_entry_offset(big, first), first); }},
        {"stream chain loops further on", &big,
         [&](Bytes& b) { put32(b, fat_entry_offset(big, first + 3), first + 1); }},
        {"stream chain ends early", &big,
         [&](Bytes& b) { put32(b, fat_entry_offset(big, first + 2), 0xFFFFFFFE); }},
        {"stream starts beyond the file", &big,
         [&](Bytes& b) { put32(b, dir_entry_offset(big, wb_entry) + 0x74, 0x00FFFFF0); }},
        {"stream chain leaves the file", &big,
         [&](Bytes& b) { put32(b, fat_entry_offset(big, first + 1), 0x0FFFFFFF); }},
        {"stream size far beyond the file", &big,
         [&](Bytes& b) { put32(b, dir_entry_offset(big, wb_entry) + 0x78, 0x7FFFFFFF); }},
        {"directory chain loops", &big,
         [&](Bytes& b) {
             const auto d = big.layout.directory_sectors.back();
             put32(b, fat_entry_offset(big, d), big.layout.directory_sectors.front());
         }},
        {"directory starts beyond the file", &big, [&](Bytes& b) { put32(b, 0x30, 0x00FFFFFF); }},
        {"FAT count far beyond the file", &big, [&](Bytes& b) { put32(b, 0x2C, 0x7FFFFFFF); }},
        {"FAT sector beyond the file", &big, [&](Bytes& b) { put32(b, 0x4C, 0x00FFFFFF); }},
        {"DIFAT claimed but missing", &big,
         [&](Bytes& b) {
             put32(b, 0x2C, 200);
             put32(b, 0x48, 1);
             put32(b, 0x44, 0xFFFFFFFE);
         }},
        {"bad sector size", &big, [&](Bytes& b) { put16(b, 0x1E, 30); }},
        {"bad mini cutoff", &small, [&](Bytes& b) { put32(b, 0x38, 0xFFFFFFFF); }},
        {"mini chain loops", &small,
         [&](Bytes& b) {
             const std::uint32_t m = small.layout.first_sector.at(0);
             put32(b, sector_offset(small, small.layout.minifat_sectors.at(0)) + 4 * m, m);
         }},
        {"mini stream points beyond the mini stream", &small,
         [&](Bytes& b) {
             put32(b, dir_entry_offset(small, small.layout.entry.at(0)) + 0x74, 5000);
         }},
        {"root entry destroyed", &small,
         [&](Bytes& b) { b.at(dir_entry_offset(small, 0) + 0x42) = 0; }},
        {"mini FAT count beyond the file", &small, [&](Bytes& b) { put32(b, 0x40, 0x7FFFFFFF); }},
    };
    for (const auto& c : cases) {
        Bytes b = c.base->file;
        c.damage(b);
        EXPECT_NE(open_error(b), "") << c.name;
    }
}

TEST(Container, WorkbookFoundWhenTheRootsTreeIsBroken) {
    Laid l = lay(small_book());
    put32(l.file, dir_entry_offset(l, 0) + 0x4C, 0xFFFFFFFF);
    auto wb = xls::XlsWorkbook::from_bytes(l.file);
    ASSERT_TRUE(wb) << wb.error().message;
    EXPECT_EQ(testsupport::read_sheet(*wb, 0)->cell(1, 1).text, "甲公司");
}

// Two streams of one name in the root (names compare without regard to case): which one a
// reader takes decides what it reads, so the file is refused.
TEST(Container, TwoWorkbookStreamsAreRefused) {
    WorkbookSpec other = small_book();
    other.sheets[0].rows[1][1] = "乙公司";
    testsupport::CfbLayout layout;
    Bytes file = testsupport::write_compound_file(
        {{"Workbook", testsupport::write_workbook_stream(small_book())},
         {"Xorkbook", testsupport::write_workbook_stream(other)}},
        {}, &layout);
    const Laid l{{}, {}, layout};
    put16(file, dir_entry_offset(l, layout.entry.at(1)), 'W');
    auto wb = xls::XlsWorkbook::from_bytes(file);
    ASSERT_FALSE(wb);
    EXPECT_EQ(wb.error().kind, sheet::ErrorKind::Damaged);
    EXPECT_EQ(wb.error().message, "the compound file holds two streams named Workbook");
}

TEST(Container, Version3IgnoresTheHighHalfOfSizes) {
    // Older writers left the high 32 bits of a version 3 size unset; they are not part of it.
    for (const WorkbookSpec& book : {small_book(), large_book()}) {
        Laid l = lay(book);
        const auto expected = read_all(l.file);
        for (const std::uint32_t entry : {std::uint32_t{0}, l.layout.entry.at(0)})
            put32(l.file, dir_entry_offset(l, entry) + 0x7C, 0xDEADBEEF);
        EXPECT_EQ(read_all(l.file), expected);
        EXPECT_FALSE(expected.empty());
    }
}

TEST(Damaged, RecordFaultsFailCleanly) {
    WorkbookSpec book = small_book();
    const Bytes stream = testsupport::write_workbook_stream(book);
    const std::size_t sst = find_record(stream, testsupport::rec::kSst);
    const std::size_t sheet_bof = find_record(stream, testsupport::rec::kBof, 1);
    const std::size_t label = find_record(stream, testsupport::rec::kLabelSst);
    const std::size_t bound = find_record(stream, testsupport::rec::kBoundSheet);
    const std::size_t last_eof = stream.size() - 4;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const std::vector<Case> cases = {
        {"record length past the stream", [&](Bytes& s) { put16(s, sst + 2, 0xFFFF); }},
        {"SST string longer than its record", [&](Bytes& s) { put16(s, sst + 12, 0xFFF0); }},
        {"SST phonetic block longer than the record", [&](Bytes& s) { s.at(sst + 14) |= 0x04; }},
        {"LABELSST refers past the table", [&](Bytes& s) { put32(s, label + 10, 1000); }},
        {"sheet offset past the stream", [&](Bytes& s) { put32(s, bound + 4, 0x7FFFFFFF); }},
        {"sheet offset not at a BOF",
         [&](Bytes& s) { put32(s, bound + 4, static_cast<std::uint32_t>(sst)); }},
        {"sheet without EOF", [&](Bytes& s) { s.resize(last_eof); }},
        {"globals without EOF", [&](Bytes& s) { s.resize(sheet_bof - 4); }},
        {"stream cut mid-record", [&](Bytes& s) { s.resize(label + 7); }},
        {"first record is no BOF", [&](Bytes& s) { put16(s, 0, 0x0001); }},
        {"cell in column 300", [&](Bytes& s) { put16(s, label + 6, 300); }},
        {"LABEL without data at the stream's end",
         [&](Bytes& s) {
             put16(s, label, 0x0204);
             put16(s, label + 2, 0);
             s.resize(label + 4);
         }},
        {"RSTRING without data at the stream's end",
         [&](Bytes& s) {
             put16(s, label, 0x00D6);
             put16(s, label + 2, 0);
             s.resize(label + 4);
         }},
    };
    for (const auto& c : cases) {
        Bytes s = stream;
        c.damage(s);
        EXPECT_NE(open_error(lay(book, &s).file), "") << c.name;
    }
}

// BIFF8 globals listing `count` worksheets named "S", sheet i starting at offset_of(i); the
// sheets' substreams are to follow at globals_size(count).
constexpr std::size_t globals_size(std::uint32_t count) {
    return 8 + count * (4 + 9) + 4;
}

Bytes globals_listing(std::uint32_t count,
                      const std::function<std::size_t(std::uint32_t)>& offset_of) {
    Bytes stream;
    testsupport::put_record(stream, testsupport::rec::kBof, Bytes{0x00, 0x06, 0x05, 0x00});
    for (std::uint32_t i = 0; i < count; ++i) {
        Bytes b;
        testsupport::put_u32(b, static_cast<std::uint32_t>(offset_of(i)));
        b.insert(b.end(), {0, 0, 1, 0, 'S'});
        testsupport::put_record(stream, testsupport::rec::kBoundSheet, b);
    }
    testsupport::put_record(stream, testsupport::rec::kEof, {});
    return stream;
}

const Bytes kSheetBofBody = {0x00, 0x06, 0x10, 0x00};

TEST(Damaged, ManySheetsInsideOneSubstreamStayBounded) {
    // 100,000 sheets, each starting at another BOF of one long substream: read one by one,
    // each would run on to the substream's end, some 10^10 records in all. A sheet that runs
    // into the start of another is refused there.
    constexpr std::uint32_t kSheets = 100000;
    const std::size_t sheets_start = globals_size(kSheets);
    Bytes stream = globals_listing(kSheets, [&](std::uint32_t i) { return sheets_start + 8 * i; });
    ASSERT_EQ(stream.size(), sheets_start);
    for (std::uint32_t i = 0; i < kSheets; ++i)
        testsupport::put_record(stream, testsupport::rec::kBof, kSheetBofBody);
    testsupport::put_record(stream, testsupport::rec::kEof, {});
    auto wb =
        xls::XlsWorkbook::from_bytes(testsupport::write_compound_file({{"Workbook", stream}}));
    ASSERT_TRUE(wb) << wb.error().message;
    EXPECT_EQ(wb->sheet_count(), kSheets);
    touch_all(*wb);
    for (const std::uint32_t sheet : {0u, kSheets / 2}) {
        const auto read = testsupport::read_sheet(*wb, sheet);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().message.find("overlap"), std::string::npos) << read.error().message;
    }
}

TEST(Damaged, ManySheetsWithAFarCellHoldLittleMoreThanTheFile) {
    // Each sheet is a BOF, one number in the last row and an EOF: some 50 bytes of file. A table
    // of every row up to the last would cost 256 KB a sheet.
    constexpr std::uint32_t kSheets = 500;
    const std::size_t sheet_size = 8 + 18 + 4;
    const std::size_t sheets_start = globals_size(kSheets);
    Bytes stream =
        globals_listing(kSheets, [&](std::uint32_t i) { return sheets_start + sheet_size * i; });
    for (std::uint32_t i = 0; i < kSheets; ++i) {
        testsupport::put_record(stream, testsupport::rec::kBof, kSheetBofBody);
        Bytes number = {0xFF, 0xFF, 0, 0, 0x0F, 0};
        testsupport::put_f64(number, i);
        testsupport::put_record(stream, testsupport::rec::kNumber, number);
        testsupport::put_record(stream, testsupport::rec::kEof, {});
    }
    const Bytes file = testsupport::write_compound_file({{"Workbook", stream}});
    const std::size_t before = g_live_bytes;
    g_peak_bytes = before;
    {
        auto wb = xls::XlsWorkbook::from_bytes(file);
        ASSERT_TRUE(wb) << wb.error().message;
        touch_all(*wb);
        auto rows = wb->rows(kSheets - 1);
        ASSERT_TRUE(rows) << rows.error().message;
        std::size_t count = 0;
        while (const sheet::Row* row = (*rows)->next()) {
            ++count;
            if (row->index < 65535) {
                EXPECT_TRUE(row->cells.empty());
            } else {
                EXPECT_EQ((*row)[0].number, kSheets - 1);
            }
        }
        EXPECT_EQ(count, 65536u);
    }
    EXPECT_LT(g_peak_bytes - before, 16 * file.size() + (1u << 20))
        << "file of " << file.size() << " bytes";
}

// A header may claim as many FAT sectors as the file has sectors, all of them one and the same
// sector listed again and again through a long DIFAT. Read at its word, a FAT as large as the
// file was built twice over; no file needs more than one FAT sector per 128 sectors.
TEST(Damaged, FatClaimsBoundedByWhatTheFileCanNeed) {
    const Laid base = lay(small_book());
    constexpr std::uint32_t kPerDifat = 127;  // 512-byte sectors: 127 entries and the next link
    struct Case {
        const char* name;
        std::uint32_t fat_count;
        std::uint32_t difat_sectors;
    };
    const Case cases[] = {
        {"as many FAT sectors as the file has sectors, one repeated", 109 + kPerDifat * 60, 60},
        {"a few FAT sectors, one repeated", 3, 0},
    };
    for (const Case& c : cases) {
        Bytes b = base.file;
        const std::uint32_t fat = base.layout.fat_sectors.at(0);
        // Padding sectors up to 4 MiB, the DIFAT sectors among them.
        const std::uint32_t first_difat = static_cast<std::uint32_t>(b.size() / 512 - 1);
        b.resize(std::size_t{4} << 20, 0);
        for (std::uint32_t i = 0; i < c.difat_sectors; ++i) {
            const std::size_t at = (std::size_t{first_difat} + i + 1) * 512;
            for (std::uint32_t e = 0; e < kPerDifat; ++e) put32(b, at + 4 * e, fat);
            put32(b, at + 4 * kPerDifat,
                  i + 1 < c.difat_sectors ? first_difat + i + 1 : 0xFFFFFFFE);
        }
        put32(b, 0x2C, c.fat_count);
        for (std::uint32_t e = 0; e < 109; ++e)
            put32(b, 0x4C + 4 * e, e < c.fat_count ? fat : 0xFFFFFFFF);
        put32(b, 0x44, c.difat_sectors ? first_difat : 0xFFFFFFFE);
        put32(b, 0x48, c.difat_sectors);
        const std::size_t before = g_live_bytes;
        g_peak_bytes = before;
        const std::string error = open_error(b);
        EXPECT_NE(error, "") << c.name;
        EXPECT_LT(g_peak_bytes - before, b.size() / 4) << c.name;
    }
}

TEST(Damaged, TruncatedAnywhereFailsOrReadsTheSameCells) {
    for (const auto& book : {small_book(), large_book()}) {
        const Bytes file = testsupport::write_workbook(book);
        const auto full = read_all(file);
        ASSERT_FALSE(full.empty());
        const std::size_t step = std::max<std::size_t>(1, file.size() / 300);
        for (std::size_t size = 0; size < file.size(); size += step) {
            const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
            const auto got = read_all(cut);
            // Cutting only padding may leave a readable file, but never a different one.
            if (!got.empty()) {
                EXPECT_EQ(got, full) << "cut at " << size;
            }
        }
    }
}

TEST(Damaged, RandomByteFlipsNeverCrash) {
    std::mt19937 rng(7);
    for (const auto& book : {small_book(), large_book()}) {
        const Bytes file = testsupport::write_workbook(book);
        for (int round = 0; round < 400; ++round) {
            Bytes b = file;
            const int flips = 1 + static_cast<int>(rng() % 8);
            for (int i = 0; i < flips; ++i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
            if (auto wb = xls::XlsWorkbook::from_bytes(b)) touch_all(*wb);
        }
    }
}

// Inputs that once crashed, misled or swamped the reader, each beside what it must read as.
TEST(Regressions, KeptInputsReadAsRecorded) {
    const auto kept = testsupport::kept_inputs(
        std::filesystem::path(DATACHECK_FIXTURES_DIR) / "regressions", ".xls");
    for (const auto& [file, expected] : kept) {
        auto wb = xls::XlsWorkbook::open(file);
        const auto sheet = wb ? testsupport::read_sheet(*wb, 0)
                              : sheet::Result<testsupport::SheetTable>(wb.error());
        EXPECT_EQ(testsupport::reading_of(sheet, expected), expected) << file.filename();
        if (wb) touch_all(*wb);
    }
    EXPECT_GE(kept.size(), 4u);
}

}  // namespace
