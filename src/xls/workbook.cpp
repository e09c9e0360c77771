#include "xls/workbook.h"

#include <algorithm>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <utility>

#include "xls/compound_file.h"
#include "xls/format_error.h"
#include "xls/record_stream.h"
#include "xls/text.h"

namespace xls {

namespace {

namespace rec {
// BIFF2 cell records, which some writers still put in BIFF5 and BIFF8 workbooks.
constexpr std::uint16_t kInteger2 = 0x0002;
constexpr std::uint16_t kNumber2 = 0x0003;
constexpr std::uint16_t kLabel2 = 0x0004;
constexpr std::uint16_t kBoolErr2 = 0x0005;
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kWsBool = 0x0081;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kRString = 0x00D6;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kBofBiff2 = 0x0009;
constexpr std::uint16_t kBofBiff3 = 0x0209;
constexpr std::uint16_t kBofBiff4 = 0x0409;
}  // namespace rec

constexpr std::size_t kMaxColumns = 256;  // BIFF5 and BIFF8 sheets end at column IV
constexpr std::uint16_t kUtf16CodePage = 1200;
// Substream types in a BOF that make a sheet no worksheet.
constexpr std::uint16_t kBofModule = 0x0006;
constexpr std::uint16_t kBofChart = 0x0020;
constexpr std::uint16_t kBofMacroSheet = 0x0040;
constexpr std::uint8_t kDialogSheet = 0x10;  // WSBOOL's fDialog

}  // namespace

// The shared string table: all strings in one arena, string i spanning offsets[i]..offsets[i+1].
struct SharedStrings {
    TextArena arena;
    std::vector<std::uint32_t> offsets{0};

    std::size_t count() const { return offsets.size() - 1; }
    void close_string() {
        if (arena.size() > UINT32_MAX) fail("the shared strings exceed 4 GiB");
        offsets.push_back(static_cast<std::uint32_t>(arena.size()));
    }
};

namespace {

enum class Store : std::uint8_t { Shared, Local };

struct TextRef {
    std::uint32_t offset;
    std::uint32_t length;
};

struct StoredCell {
    std::uint32_t row;
    std::uint16_t column;
    CellKind kind;
    Store store;  // which arena a text lives in
    union {
        double number;
        TextRef text;
    };
};

bool before(const StoredCell& a, const StoredCell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

}  // namespace

struct SheetData {
    std::shared_ptr<const SharedStrings> shared;
    TextArena local;
    std::vector<StoredCell> cells;  // sorted by row, then column; one per position
    std::size_t rows = 0;
    std::size_t width = 0;
    // Where each row's cells lie. Dense: row r's are row_start[r]..row_start[r+1]. Sparse, for a
    // sheet whose rows are mostly empty (one far cell must not cost a table of 65,536 rows):
    // only the rows listed in row_ids hold cells, row_ids[i]'s being row_start[i]..row_start[i+1].
    std::vector<std::uint32_t> row_start{0};
    std::vector<std::uint32_t> row_ids;
    bool sparse = false;

    std::pair<std::uint32_t, std::uint32_t> cells_of(std::size_t row) const {
        if (!sparse) return {row_start[row], row_start[row + 1]};
        const auto it = std::lower_bound(row_ids.begin(), row_ids.end(), row);
        if (it == row_ids.end() || *it != row) return {0, 0};
        const auto i = static_cast<std::size_t>(it - row_ids.begin());
        return {row_start[i], row_start[i + 1]};
    }

    Cell to_cell(const StoredCell& c) const {
        switch (c.kind) {
            case CellKind::Text: {
                const TextArena& a = c.store == Store::Shared ? shared->arena : local;
                return Cell::make_text(a.view(c.text.offset, c.text.length));
            }
            case CellKind::Number:
            case CellKind::Boolean:
            case CellKind::Error:
                return Cell{c.kind, c.number, {}};
            case CellKind::Empty:
                break;
        }
        return {};
    }
};

std::size_t Sheet::row_count() const {
    return data_->rows;
}
std::size_t Sheet::width() const {
    return data_->width;
}

void Sheet::read_row(std::size_t index, std::vector<Cell>& out) const {
    out.assign(data_->width, Cell{});
    if (index >= row_count()) return;
    const auto [first, last] = data_->cells_of(index);
    for (std::uint32_t i = first; i < last; ++i) {
        const StoredCell& c = data_->cells[i];
        out[c.column] = data_->to_cell(c);
    }
}

std::vector<Cell> Sheet::row(std::size_t index) const {
    std::vector<Cell> out;
    read_row(index, out);
    return out;
}

Cell Sheet::cell(std::size_t row, std::size_t column) const {
    if (row >= row_count()) return {};
    const auto [begin, end] = data_->cells_of(row);
    const auto first = data_->cells.begin() + begin;
    const auto last = data_->cells.begin() + end;
    auto it = std::lower_bound(first, last, column,
                               [](const StoredCell& c, std::size_t col) { return c.column < col; });
    if (it == last || it->column != column) return {};
    return data_->to_cell(*it);
}

namespace {

double decode_rk(std::uint32_t rk) {
    double v;
    if (rk & 0x02) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        v = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    }
    return (rk & 0x01) ? v / 100.0 : v;
}

StoredCell bool_or_error(std::uint8_t value, std::uint8_t is_error) {
    StoredCell c{};
    c.kind = is_error ? CellKind::Error : CellKind::Boolean;
    c.number = is_error ? value : (value ? 1.0 : 0.0);
    return c;
}

struct BoundSheet {
    std::uint32_t offset;
    bool worksheet;
    std::vector<std::uint8_t> raw_name;  // decoded once the code page is known
    bool name_utf16;
};

class Parser {
  public:
    Parser(StreamReader& stream, int biff) : stream_(stream), records_(stream), biff_(biff) {}

    void parse_globals();
    // Reads the worksheets; a sheet whose substream turns out to be no worksheet is dropped.
    std::vector<Result<Sheet>> parse_sheets();
    // Called after parse_sheets().
    std::vector<std::string> sheet_names();

  private:
    void read_bound_sheet(std::span<const std::uint8_t> d);
    void read_sst(std::span<const std::uint8_t> d);
    std::shared_ptr<SheetData> parse_sheet(const BoundSheet& sheet);
    CodePageDecoder& decoder();

    // Sheet parsing.
    void add(SheetData& s, std::uint32_t row, std::uint32_t column, StoredCell cell);
    void read_text_cell(SheetData& s, std::span<const std::uint8_t> d, const char* what);
    void read_byte_label(SheetData& s, std::span<const std::uint8_t> d);
    void add_local_text(SheetData& s, std::uint32_t row, std::uint32_t column, std::size_t start);
    void append_xl_string(TextArena& out, ContinuedReader& r);
    void read_string_record(std::span<const std::uint8_t> d, TextArena& out);
    void finish_cells(SheetData& s);

    StreamReader& stream_;
    RecordReader records_;
    int biff_;
    int code_page_ = 0;
    std::unique_ptr<CodePageDecoder> decoder_;
    std::vector<BoundSheet> bound_;
    std::shared_ptr<SharedStrings> shared_ = std::make_shared<SharedStrings>();
    bool sorted_ = true;
    std::optional<std::size_t> pending_string_;  // FORMULA whose text comes in a STRING record
    std::uint64_t budget_ = 0;                   // stream bytes that sheet parsing may still read
};

CodePageDecoder& Parser::decoder() {
    if (!decoder_) {
        int cp = code_page_;
        if (cp == 0 || cp == kUtf16CodePage) cp = 1252;  // BIFF5 without a usable CODEPAGE
        decoder_ = std::make_unique<CodePageDecoder>(cp);
    }
    return *decoder_;
}

void need(std::span<const std::uint8_t> d, std::size_t n, const char* what) {
    if (d.size() < n)
        fail(std::string(what) + " record is too short: need " + std::to_string(n) + " bytes, " +
             std::to_string(d.size()) + " present");
}

void Parser::parse_globals() {
    Record r;
    if (!records_.next(r)) fail("the workbook stream is empty");
    if (r.type == rec::kBofBiff2 || r.type == rec::kBofBiff3 || r.type == rec::kBofBiff4)
        fail("the workbook is in the BIFF2-4 format, which is not supported");
    if (r.type != rec::kBof) fail("the workbook stream does not start with a BOF record");
    need(r.data, 4, "BOF");
    if (get_u16(r.data, 2) != 0x0005) fail("the workbook stream does not start with its globals");
    while (true) {
        if (!records_.next(r)) fail("the workbook globals end without an EOF record (truncated?)");
        switch (r.type) {
            case rec::kEof:
                return;
            case rec::kFilePass:
                fail("the workbook is encrypted (password-protected) and cannot be read");
            case rec::kCodePage:
                need(r.data, 2, "CODEPAGE");
                code_page_ = get_u16(r.data, 0);
                break;
            case rec::kBoundSheet:
                read_bound_sheet(r.data);
                break;
            case rec::kSst:
                if (biff_ == 8) read_sst(r.data);
                break;
            default:
                break;
        }
    }
}

void Parser::read_bound_sheet(std::span<const std::uint8_t> d) {
    need(d, 7, "BOUNDSHEET");
    BoundSheet b;
    b.offset = get_u32(d, 0);
    b.worksheet = d[5] == 0;  // 1 macro sheet, 2 chart, 6 VB module
    const std::size_t cch = d[6];
    std::size_t at = 7;
    b.name_utf16 = false;
    if (biff_ == 8) {
        need(d, 8, "BOUNDSHEET");
        b.name_utf16 = (d[7] & 0x01) != 0;
        at = 8;
    }
    const std::size_t bytes = cch * (b.name_utf16 ? 2 : 1);
    need(d, at + bytes, "BOUNDSHEET");
    b.raw_name.assign(d.begin() + static_cast<std::ptrdiff_t>(at),
                      d.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    bound_.push_back(std::move(b));
}

void Parser::read_sst(std::span<const std::uint8_t> d) {
    ContinuedReader r(records_, d, "SST string");
    const std::uint32_t total = r.u32();
    const std::uint32_t unique = r.u32();
    (void)total;
    // Each string takes at least three bytes, so a larger count cannot be true.
    const std::uint64_t room = stream_.size() - records_.position() + r.left_in_segment();
    if (unique > room / 3)
        fail("the SST claims " + std::to_string(unique) +
             " strings, more than its records can hold");
    SharedStrings& sst = *shared_;
    sst.offsets.reserve(std::size_t{unique} + 1);
    // UTF-16 text grows by half as UTF-8; reserving that up front avoids copying a large table.
    sst.arena.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(room, UINT32_MAX) * 3 / 2));
    Utf16Appender out(sst.arena);
    for (std::uint32_t i = 0; i < unique; ++i) {
        if (r.at_end())
            fail("the SST claims " + std::to_string(unique) + " strings but holds only " +
                 std::to_string(i));
        const std::uint16_t cch = r.u16();
        const std::uint8_t flags = r.u8();
        const std::uint16_t runs = (flags & 0x08) ? r.u16() : 0;
        const std::uint32_t phonetic = (flags & 0x04) ? r.u32() : 0;
        r.chars(cch, (flags & 0x01) != 0, out);
        out.finish();
        r.skip(std::uint64_t{runs} * 4);
        r.skip(phonetic);
        sst.close_string();
    }
}

std::vector<std::string> Parser::sheet_names() {
    std::vector<std::string> names;
    for (const BoundSheet& b : bound_) {
        if (!b.worksheet) continue;
        if (b.name_utf16)
            names.push_back(utf16le_to_utf8(b.raw_name.data(), b.raw_name.size() / 2));
        else if (biff_ == 8)
            names.push_back(latin1_to_utf8(b.raw_name.data(), b.raw_name.size()));
        else
            names.push_back(decoder().decode(b.raw_name.data(), b.raw_name.size()));
    }
    return names;
}

std::vector<Result<Sheet>> Parser::parse_sheets() {
    // Sheets that share an offset share their cells. Sheets at different offsets inside one
    // substream would each read on to its end; a budget of a few passes over the stream keeps a
    // crafted file from turning that into hours of work.
    // No value: the substream is no worksheet.
    std::map<std::uint32_t, std::optional<Result<Sheet>>> by_offset;
    budget_ = 4 * stream_.size() + (1u << 20);
    std::vector<Result<Sheet>> sheets;
    for (BoundSheet& b : bound_) {
        if (!b.worksheet) continue;
        auto known = by_offset.find(b.offset);
        if (known == by_offset.end()) {
            std::optional<Result<Sheet>> parsed;
            try {
                if (auto data = parse_sheet(b)) parsed.emplace(Sheet(std::move(data)));
            } catch (const FormatError& e) {
                parsed.emplace(Error{e.what()});
            }
            known = by_offset.emplace(b.offset, std::move(parsed)).first;
        }
        if (known->second)
            sheets.push_back(*known->second);
        else
            b.worksheet = false;
    }
    return sheets;
}

void Parser::add(SheetData& s, std::uint32_t row, std::uint32_t column, StoredCell cell) {
    if (column >= kMaxColumns)
        fail("a cell lies in column " + std::to_string(column + 1) + ", beyond the format's " +
             std::to_string(kMaxColumns) + " columns");
    cell.row = row;
    cell.column = static_cast<std::uint16_t>(column);
    if (!s.cells.empty()) {
        StoredCell& last = s.cells.back();
        if (last.row == row && last.column == column) {
            last = cell;  // a later record for the same cell wins
            return;
        }
        if (before(cell, last)) sorted_ = false;
    }
    s.cells.push_back(cell);
}

void Parser::append_xl_string(TextArena& out, ContinuedReader& r) {
    const std::uint16_t cch = r.u16();
    Utf16Appender appender(out);
    if (biff_ == 8) {
        if (cch == 0) return;  // some writers leave out an empty string's option byte
        const std::uint8_t flags = r.u8();
        r.chars(cch, (flags & 0x01) != 0, appender);
        appender.finish();
    } else {
        // Byte strings never continue; they must lie within the record.
        if (r.left_in_segment() < cch) fail("byte string runs past its record");
        std::vector<std::uint8_t> bytes(cch);
        for (auto& b : bytes) b = r.u8();
        decoder().append(bytes.data(), bytes.size(), out);
    }
}

// A formula's text result. Excel and LibreOffice continue a long one with an option byte at the
// start of each CONTINUE; Gnumeric continues it with the next raw byte, even inside a UTF-16
// character. The record holds nothing but the string, so whichever reading uses up exactly the
// bytes present is the one the writer meant.
void Parser::read_string_record(std::span<const std::uint8_t> d, TextArena& out) {
    std::vector<std::vector<std::uint8_t>> segments{{d.begin(), d.end()}};
    Record r;
    while (records_.peek_type() == kContinue && records_.next(r))
        segments.emplace_back(r.data.begin(), r.data.end());
    const std::size_t header = biff_ == 8 ? 3 : 2;
    need(segments[0], 2, "STRING");
    const std::size_t cch = get_u16(segments[0], 0);
    if (cch == 0) return;  // some writers leave out an empty string's option byte
    need(segments[0], header, "STRING");
    const bool high = biff_ == 8 && (segments[0][2] & 0x01) != 0;
    std::vector<std::uint8_t> raw(segments[0].begin() + static_cast<std::ptrdiff_t>(header),
                                  segments[0].end());

    if (biff_ == 8 && segments.size() > 1) {
        // Option-byte reading: each continuation restarts with its own option byte.
        std::size_t left = cch;
        bool unit_high = high;
        std::size_t take = std::min(left, raw.size() / (unit_high ? 2 : 1));
        bool exact = raw.size() == take * (unit_high ? 2 : 1);
        left -= take;
        for (std::size_t i = 1; exact && i < segments.size(); ++i) {
            const auto& seg = segments[i];
            if (seg.empty() || seg[0] > 1) {
                exact = false;
                break;
            }
            unit_high = seg[0] == 1;
            take = std::min(left, (seg.size() - 1) / (unit_high ? 2 : 1));
            exact = seg.size() - 1 == take * (unit_high ? 2 : 1);
            left -= take;
        }
        if (exact && left == 0) {
            Utf16Appender appender(out);
            std::size_t chars_left = cch;
            auto put = [&](const std::uint8_t* p, std::size_t bytes, bool h) {
                const std::size_t n = std::min(chars_left, bytes / (h ? 2 : 1));
                h ? appender.utf16le(p, n) : appender.latin1(p, n);
                chars_left -= n;
            };
            put(raw.data(), raw.size(), high);
            for (std::size_t i = 1; i < segments.size(); ++i)
                put(segments[i].data() + 1, segments[i].size() - 1, segments[i][0] == 1);
            appender.finish();
            return;
        }
    }
    // Raw reading: the continuations carry the next bytes of the string.
    for (std::size_t i = 1; i < segments.size(); ++i)
        raw.insert(raw.end(), segments[i].begin(), segments[i].end());
    const std::size_t bytes = cch * (high ? 2 : 1);
    if (raw.size() < bytes)
        fail("STRING runs past its record: need " + std::to_string(bytes) + " bytes, " +
             std::to_string(raw.size()) + " left");
    if (biff_ != 8) {
        decoder().append(raw.data(), cch, out);
        return;
    }
    Utf16Appender appender(out);
    high ? appender.utf16le(raw.data(), cch) : appender.latin1(raw.data(), cch);
    appender.finish();
}

void Parser::add_local_text(SheetData& s, std::uint32_t row, std::uint32_t column,
                            std::size_t start) {
    StoredCell c{};
    c.kind = CellKind::Text;
    c.store = Store::Local;
    c.text = {static_cast<std::uint32_t>(start),
              static_cast<std::uint32_t>(s.local.size() - start)};
    add(s, row, column, c);
}

void Parser::read_text_cell(SheetData& s, std::span<const std::uint8_t> d, const char* what) {
    need(d, 8, what);
    ContinuedReader r(records_, d.subspan(6), what);
    const std::size_t start = s.local.size();
    append_xl_string(s.local, r);
    add_local_text(s, get_u16(d, 0), get_u16(d, 2), start);
}

// BIFF2's LABEL: three bytes of cell attributes, then a byte string with a one-byte length.
void Parser::read_byte_label(SheetData& s, std::span<const std::uint8_t> d) {
    need(d, 8, "LABEL");
    need(d, 8 + std::size_t{d[7]}, "LABEL");
    const std::size_t start = s.local.size();
    decoder().append(d.data() + 8, d[7], s.local);
    add_local_text(s, get_u16(d, 0), get_u16(d, 2), start);
}

std::shared_ptr<SheetData> Parser::parse_sheet(const BoundSheet& sheet) {
    auto s = std::make_shared<SheetData>();
    s->shared = shared_;
    sorted_ = true;
    pending_string_.reset();
    if (sheet.offset >= stream_.size())
        fail("a sheet starts beyond the end of the workbook stream");
    records_.seek(sheet.offset);
    Record r;
    if (!records_.next(r) || r.type != rec::kBof) fail("a sheet does not start with a BOF record");
    if (r.data.size() >= 4) {
        const std::uint16_t type = get_u16(r.data, 2);
        if (type == kBofChart || type == kBofMacroSheet || type == kBofModule) return nullptr;
    }
    // A chart embedded in the sheet is a BOF..EOF block of its own; some writers open it with
    // two BOF records, so it is skipped up to its first EOF rather than counted.
    bool in_embedded = false;
    std::uint64_t charged = records_.position();
    while (true) {
        if (!records_.next(r)) fail("a sheet ends without an EOF record (truncated?)");
        // By position, so that the CONTINUE records a record took in count too.
        const std::uint64_t cost = records_.position() - charged;
        charged = records_.position();
        if (cost > budget_) fail("the sheets overlap too often to be read (damaged file?)");
        budget_ -= cost;
        const auto d = r.data;
        if (r.type == rec::kBof) {
            in_embedded = true;
            continue;
        }
        if (r.type == rec::kEof) {
            if (!in_embedded) break;
            in_embedded = false;
            continue;
        }
        if (in_embedded) continue;
        if (r.type == rec::kString) {
            if (!pending_string_) continue;
            const std::size_t start = s->local.size();
            read_string_record(d, s->local);
            StoredCell& c = s->cells[*pending_string_];
            c.text = {static_cast<std::uint32_t>(start),
                      static_cast<std::uint32_t>(s->local.size() - start)};
            pending_string_.reset();
            continue;
        }
        StoredCell c{};
        switch (r.type) {
            case rec::kLabelSst: {
                need(d, 10, "LABELSST");
                if (biff_ != 8) break;
                const std::uint32_t index = get_u32(d, 6);
                if (index >= shared_->count())
                    fail("LABELSST refers to string " + std::to_string(index) + " of " +
                         std::to_string(shared_->count()));
                c.kind = CellKind::Text;
                c.store = Store::Shared;
                c.text = {shared_->offsets[index],
                          shared_->offsets[index + 1] - shared_->offsets[index]};
                add(*s, get_u16(d, 0), get_u16(d, 2), c);
                break;
            }
            case rec::kLabel:
                read_text_cell(*s, d, "LABEL");
                break;
            case rec::kRString:
                read_text_cell(*s, d, "RSTRING");
                break;
            case rec::kLabel2:
                read_byte_label(*s, d);
                break;
            case rec::kNumber:
                need(d, 14, "NUMBER");
                c.kind = CellKind::Number;
                c.number = get_f64(d, 6);
                add(*s, get_u16(d, 0), get_u16(d, 2), c);
                break;
            case rec::kRk:
                need(d, 10, "RK");
                c.kind = CellKind::Number;
                c.number = decode_rk(get_u32(d, 6));
                add(*s, get_u16(d, 0), get_u16(d, 2), c);
                break;
            case rec::kMulRk: {
                need(d, 6, "MULRK");
                const std::uint16_t row = get_u16(d, 0);
                const std::uint16_t first = get_u16(d, 2);
                const std::size_t count = (d.size() - 6) / 6;
                if (d.size() != 6 + 6 * count || get_u16(d, d.size() - 2) != first + count - 1)
                    fail("MULRK record's length does not match its columns");
                for (std::size_t i = 0; i < count; ++i) {
                    c.kind = CellKind::Number;
                    c.number = decode_rk(get_u32(d, 4 + 6 * i + 2));
                    add(*s, row, static_cast<std::uint32_t>(first + i), c);
                }
                break;
            }
            case rec::kBoolErr:
                need(d, 8, "BOOLERR");
                add(*s, get_u16(d, 0), get_u16(d, 2), bool_or_error(d[6], d[7]));
                break;
            // BIFF2 forms: three bytes of cell attributes where later forms hold an XF index.
            case rec::kInteger2:
                need(d, 9, "INTEGER");
                c.kind = CellKind::Number;
                c.number = get_u16(d, 7);
                add(*s, get_u16(d, 0), get_u16(d, 2), c);
                break;
            case rec::kNumber2:
                need(d, 15, "NUMBER");
                c.kind = CellKind::Number;
                c.number = get_f64(d, 7);
                add(*s, get_u16(d, 0), get_u16(d, 2), c);
                break;
            case rec::kBoolErr2:
                need(d, 9, "BOOLERR");
                add(*s, get_u16(d, 0), get_u16(d, 2), bool_or_error(d[7], d[8]));
                break;
            case rec::kWsBool:
                if (d.size() >= 1 && (d[0] & kDialogSheet)) return nullptr;
                break;
            case rec::kFormula: {
                need(d, 14, "FORMULA");
                const bool special = d[12] == 0xFF && d[13] == 0xFF;
                if (!special) {
                    c.kind = CellKind::Number;
                    c.number = get_f64(d, 6);
                } else if (d[6] == 0 || d[6] == 3) {
                    c.kind = CellKind::Text;  // type 3: empty text; type 0: a STRING follows
                    c.store = Store::Local;
                    c.text = {0, 0};
                } else if (d[6] == 1) {
                    c.kind = CellKind::Boolean;
                    c.number = d[8] ? 1.0 : 0.0;
                } else if (d[6] == 2) {
                    c.kind = CellKind::Error;
                    c.number = d[8];
                } else {
                    fail("FORMULA record has an unknown result type " + std::to_string(d[6]));
                }
                add(*s, get_u16(d, 0), get_u16(d, 2), c);
                if (special && d[6] == 0)
                    pending_string_ = s->cells.size() - 1;
                else
                    pending_string_.reset();
                break;
            }
            default:
                break;
        }
    }
    finish_cells(*s);
    return s;
}

void Parser::finish_cells(SheetData& s) {
    if (!sorted_) {
        std::stable_sort(s.cells.begin(), s.cells.end(), before);
        // Keep the last record written for each position.
        std::vector<StoredCell> unique;
        unique.reserve(s.cells.size());
        for (const StoredCell& c : s.cells) {
            if (!unique.empty() && unique.back().row == c.row && unique.back().column == c.column)
                unique.back() = c;
            else
                unique.push_back(c);
        }
        s.cells.swap(unique);
    }
    if (s.cells.empty()) return;
    s.rows = s.cells.back().row + 1;
    std::size_t width = 0;
    if (s.rows <= 2 * s.cells.size() + 64) {
        s.row_start.assign(s.rows + 1, 0);
        for (const StoredCell& c : s.cells) {
            ++s.row_start[c.row + 1];
            width = std::max<std::size_t>(width, c.column + 1u);
        }
        for (std::size_t r = 0; r < s.rows; ++r) s.row_start[r + 1] += s.row_start[r];
    } else {
        s.sparse = true;
        s.row_start.clear();
        for (std::size_t i = 0; i < s.cells.size(); ++i) {
            const StoredCell& c = s.cells[i];
            if (s.row_ids.empty() || s.row_ids.back() != c.row) {
                s.row_ids.push_back(c.row);
                s.row_start.push_back(static_cast<std::uint32_t>(i));
            }
            width = std::max<std::size_t>(width, c.column + 1u);
        }
        s.row_start.push_back(static_cast<std::uint32_t>(s.cells.size()));
    }
    s.width = width;
}

Result<Workbook> read(ByteSource& source);

}  // namespace

struct WorkbookBuilder {
    static Workbook build(ByteSource& source) {
        CompoundFile cfb(source);
        const DirectoryEntry* entry = cfb.find_root_stream("Workbook");
        int biff = 8;
        if (entry == nullptr) {
            entry = cfb.find_root_stream("Book");
            biff = 5;
        }
        if (entry == nullptr)
            fail("the compound file holds no workbook stream (not an .xls file?)");
        StreamReader stream = cfb.open_stream(*entry);
        // The BOF's version decides, not the stream's name.
        if (stream.size() >= 6) {
            auto head = stream.view(0, 6);
            if (get_u16(head, 0) == 0x0809) biff = get_u16(head, 4) >= 0x0600 ? 8 : 5;
        }
        Parser parser(stream, biff);
        parser.parse_globals();
        Workbook wb;
        wb.biff_version_ = biff;
        wb.sheets_ = parser.parse_sheets();
        wb.names_ = parser.sheet_names();
        return wb;
    }
};

namespace {

Result<Workbook> read(ByteSource& source) {
    try {
        return WorkbookBuilder::build(source);
    } catch (const FormatError& e) {
        return Error{e.what()};
    } catch (const std::bad_alloc&) {
        return Error{"the workbook is too large to read into memory"};
    } catch (const std::length_error&) {
        return Error{"the workbook is too large to read into memory"};
    }
}

}  // namespace

Result<Workbook> Workbook::open(const std::filesystem::path& path) {
    try {
        FileSource source(path);
        return read(source);
    } catch (const FormatError& e) {
        return Error{e.what()};
    }
}

Result<Workbook> Workbook::from_bytes(std::span<const std::uint8_t> bytes) {
    MemorySource source(bytes);
    return read(source);
}

Result<Sheet> Workbook::sheet(std::size_t index) const {
    if (index >= sheets_.size())
        return Error{"the workbook has no sheet " + std::to_string(index) + " (it has " +
                     std::to_string(sheets_.size()) + ")"};
    return sheets_[index];
}

}  // namespace xls
