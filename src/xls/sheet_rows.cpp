#include "xls/sheet_rows.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string>

#include "xls/biff.h"
#include "xls/format_error.h"

namespace xls {

namespace {

using Stored = SheetRows::Stored;
using Source = SheetRows::Source;

// The row and the columns a cell record covers, its length checked first.
struct Place {
    std::uint32_t row;
    std::uint32_t first, last;
};

Place place_of(const Record& r) {
    const auto d = r.data;
    need(d, 4, "cell");
    Place p{get_u16(d, 0), get_u16(d, 2), get_u16(d, 2)};
    if (r.type == rec::kMulRk) {
        need(d, 6, "MULRK");
        const std::size_t count = (d.size() - 6) / 6;
        if (count == 0 || d.size() != 6 + 6 * count || get_u16(d, d.size() - 2) != p.first + count - 1)
            fail("MULRK record's length does not match its columns");
        p.last = static_cast<std::uint32_t>(p.first + count - 1);
    }
    if (p.last >= kMaxColumns)
        fail("a cell lies in column " + std::to_string(p.last + 1) + ", beyond the format's " +
             std::to_string(kMaxColumns) + " columns");
    return p;
}

Stored value_cell(const Place& p, CellKind kind, double number) {
    Stored c;
    c.row = p.row;
    c.column = static_cast<std::uint16_t>(p.first);
    c.kind = kind;
    c.number = number;
    return c;
}

Stored text_cell(const Place& p, Source source, std::uint32_t ref) {
    Stored c = value_cell(p, CellKind::Text, 0.0);
    c.source = source;
    c.ref = ref;
    return c;
}

Stored bool_or_error(const Place& p, std::uint8_t value, std::uint8_t is_error) {
    return is_error ? value_cell(p, CellKind::Error, value)
                    : value_cell(p, CellKind::Boolean, value ? 1.0 : 0.0);
}

// Records that may stand between a formula and the STRING record holding its text.
bool keeps_formula_waiting(std::uint16_t type) {
    return type == kContinue || type == rec::kShrFmla || type == rec::kArray ||
           type == rec::kTable;
}

bool before(const Stored& a, const Stored& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

}  // namespace

SheetRows::SheetRows(const WorkbookData& wb, std::uint32_t offset)
    : wb_(wb), records_(wb.stream.bytes()), offset_(offset) {}

SheetRows::~SheetRows() = default;

CodePageDecoder& SheetRows::decoder() {
    if (!decoder_) decoder_ = std::make_unique<CodePageDecoder>(byte_string_code_page(wb_.code_page));
    return *decoder_;
}

// Looks the sheet over once, record headers and cell places only: that it ends, that its
// columns exist, and whether its cells come in order, which decides how the rows are built.
void SheetRows::start() {
    started_ = true;
    records_.seek(offset_);
    Record r;
    if (!records_.next(r) || r.type != rec::kBof) fail("a sheet does not start with a BOF record");
    const std::uint64_t first_record = records_.position();
    // The next other sheet's start: the records must end before it.
    const auto& starts = wb_.sheet_starts;
    auto next_start = std::upper_bound(starts.begin(), starts.end(), offset_);
    bool embedded = false;
    bool any = false;
    std::uint32_t last_row = 0, last_column = 0;
    while (true) {
        if (!records_.next(r)) fail("a sheet ends without an EOF record (truncated?)");
        while (next_start != starts.end() && *next_start < r.offset) ++next_start;
        if (next_start != starts.end() && *next_start == r.offset)
            fail("the sheet overlaps the next sheet's records (damaged file?)");
        // A chart embedded in the sheet is a BOF..EOF block of its own; some writers open it
        // with two BOF records, so it is skipped up to its first EOF rather than counted.
        if (r.type == rec::kBof) {
            embedded = true;
            continue;
        }
        if (r.type == rec::kEof) {
            if (!embedded) break;
            embedded = false;
            continue;
        }
        if (embedded || !is_cell_record(r.type)) continue;
        const Place p = place_of(r);
        if (any && (p.row < last_row || (p.row == last_row && p.first < last_column)))
            ordered_ = false;
        any = true;
        last_row = p.row;
        last_column = p.last;
    }
    records_.seek(first_record);
    if (ordered_) return;
    Stored c;
    while (pull(c)) all_.push_back(c);
    // The last record written for a place wins.
    std::stable_sort(all_.begin(), all_.end(), before);
    std::vector<Stored> unique;
    for (const Stored& s : all_) {
        if (!unique.empty() && unique.back().row == s.row && unique.back().column == s.column)
            unique.back() = s;
        else
            unique.push_back(s);
    }
    all_.swap(unique);
}

bool SheetRows::next_cell(Stored& cell) {
    if (ordered_) return pull(cell);
    if (all_pos_ == all_.size()) return false;
    cell = all_[all_pos_++];
    return true;
}

// The next cell in the order of the records.
bool SheetRows::pull(Stored& cell) {
    while (true) {
        if (queue_pos_ < queue_.size()) {
            cell = queue_[queue_pos_++];
            return true;
        }
        queue_.clear();
        queue_pos_ = 0;
        if (walk_done_) {
            if (!formula_) return false;
            cell = *formula_;  // the sheet ended before the formula's text came
            formula_.reset();
            return true;
        }
        Record r;
        if (!records_.next(r)) fail("a sheet ends without an EOF record (truncated?)");
        take(r);
    }
}

// Turns one record into the cells it holds.
void SheetRows::take(const Record& r) {
    // A formula's text belongs to that formula alone: any other record ends the wait for it.
    if (formula_) {
        if (r.type == rec::kString) {
            formula_->source = Source::String;
            formula_->ref = static_cast<std::uint32_t>(r.offset);
            queue_.push_back(*formula_);
            formula_.reset();
            return;
        }
        if (keeps_formula_waiting(r.type)) return;
        queue_.push_back(*formula_);
        formula_.reset();
    }
    if (r.type == rec::kBof) {
        embedded_ = true;
        return;
    }
    if (r.type == rec::kEof) {
        if (embedded_)
            embedded_ = false;
        else
            walk_done_ = true;
        return;
    }
    if (embedded_ || !is_cell_record(r.type)) return;
    const auto d = r.data;
    const Place p = place_of(r);
    const auto offset = static_cast<std::uint32_t>(r.offset);
    switch (r.type) {
        case rec::kLabelSst: {
            need(d, 10, "LABELSST");
            if (wb_.biff != 8) break;
            const std::uint32_t index = get_u32(d, 6);
            if (index >= wb_.sst.count())
                fail("LABELSST refers to string " + std::to_string(index) + " of " +
                     std::to_string(wb_.sst.count()));
            queue_.push_back(text_cell(p, Source::Shared, index));
            break;
        }
        case rec::kLabel:
        case rec::kRString:
            need(d, 8, r.type == rec::kLabel ? "LABEL" : "RSTRING");
            queue_.push_back(text_cell(p, Source::Label, offset));
            break;
        case rec::kLabel2:
            need(d, 8, "LABEL");
            need(d, 8 + std::size_t{d[7]}, "LABEL");
            queue_.push_back(text_cell(p, Source::ByteLabel, offset));
            break;
        case rec::kNumber:
            need(d, 14, "NUMBER");
            queue_.push_back(value_cell(p, CellKind::Number, get_f64(d, 6)));
            break;
        case rec::kRk:
            need(d, 10, "RK");
            queue_.push_back(value_cell(p, CellKind::Number, decode_rk(get_u32(d, 6))));
            break;
        case rec::kMulRk:
            for (std::uint32_t i = 0; p.first + i <= p.last; ++i) {
                const Place one{p.row, p.first + i, p.first + i};
                queue_.push_back(
                    value_cell(one, CellKind::Number, decode_rk(get_u32(d, 4 + 6 * i + 2))));
            }
            break;
        case rec::kBoolErr:
            need(d, 8, "BOOLERR");
            queue_.push_back(bool_or_error(p, d[6], d[7]));
            break;
        // BIFF2 forms: three bytes of cell attributes where later forms hold an XF index.
        case rec::kInteger2:
            need(d, 9, "INTEGER");
            queue_.push_back(value_cell(p, CellKind::Number, get_u16(d, 7)));
            break;
        case rec::kNumber2:
            need(d, 15, "NUMBER");
            queue_.push_back(value_cell(p, CellKind::Number, get_f64(d, 7)));
            break;
        case rec::kBoolErr2:
            need(d, 9, "BOOLERR");
            queue_.push_back(bool_or_error(p, d[7], d[8]));
            break;
        case rec::kFormula: {
            need(d, 14, "FORMULA");
            if (d[12] != 0xFF || d[13] != 0xFF) {
                queue_.push_back(value_cell(p, CellKind::Number, get_f64(d, 6)));
            } else if (d[6] == 0) {
                formula_ = text_cell(p, Source::None, 0);  // its text comes in a STRING record
            } else if (d[6] == 3) {
                queue_.push_back(text_cell(p, Source::None, 0));  // empty text
            } else if (d[6] == 1) {
                queue_.push_back(bool_or_error(p, d[8], 0));
            } else if (d[6] == 2) {
                queue_.push_back(bool_or_error(p, d[8], 1));
            } else {
                fail("FORMULA record has an unknown result type " + std::to_string(d[6]));
            }
            break;
        }
        default:
            break;
    }
}

// Gathers the cells of the next row that holds any, and the first cell of the row after it.
void SheetRows::gather() {
    cells_.clear();
    Stored c;
    if (lookahead_) {
        c = *lookahead_;
        lookahead_.reset();
    } else if (!next_cell(c)) {
        return;
    }
    row_index_ = c.row;
    cells_.push_back(c);
    have_row_ = true;
    while (next_cell(c)) {
        if (c.row != row_index_) {
            lookahead_ = c;
            return;
        }
        // A later record for the same cell wins.
        if (c.column == cells_.back().column)
            cells_.back() = c;
        else
            cells_.push_back(c);
    }
}

const Row* SheetRows::next() {
    if (ended_) return nullptr;
    try {
        if (!started_) start();
        if (!have_row_) gather();
        if (!have_row_) {
            ended_ = true;
            return nullptr;
        }
        if (next_index_ < row_index_) {
            // A row without values between rows that have some.
            row_.index = next_index_++;
            row_.cells = {};
            return &row_;
        }
        materialize();
        row_.index = row_index_;
        next_index_ = std::size_t{row_index_} + 1;
        have_row_ = false;
        return &row_;
    } catch (const FormatError& e) {
        error_ = e.error();
    } catch (const std::bad_alloc&) {
        error_ = Error{ErrorKind::TooLarge, "the sheet is too large to read into memory"};
    }
    ended_ = true;
    return nullptr;
}

void SheetRows::materialize() {
    row_cells_.assign(std::size_t{cells_.back().column} + 1, Cell{});
    text_.clear();
    spans_.clear();
    for (const Stored& c : cells_) {
        if (c.kind != CellKind::Text) {
            row_cells_[c.column] = Cell{c.kind, c.number, {}};
            continue;
        }
        const std::size_t begin = text_.size();
        decode(c);
        spans_.push_back({c.column, begin, text_.size()});
    }
    // Views only once every text is in, since the buffer may move while it grows.
    for (const TextSpan& s : spans_)
        row_cells_[s.column] = Cell::make_text(text_.view(s.begin, s.end - s.begin));
    row_.cells = row_cells_;
}

namespace {

// A BIFF8 XLUnicodeString with a 16-bit count, or a BIFF5 byte string, as LABEL holds it.
void append_xl_string(ContinuedReader& r, int biff, TextArena& out,
                      const std::function<CodePageDecoder&()>& decoder) {
    const std::uint16_t cch = r.u16();
    if (biff == 8) {
        if (cch == 0) return;  // some writers leave out an empty string's option byte
        const std::uint8_t flags = r.u8();
        Utf16Appender appender(out);
        r.chars(cch, (flags & 0x01) != 0, appender);
        appender.finish();
        return;
    }
    // Byte strings never continue; they must lie within the record.
    if (r.left_in_segment() < cch) fail("byte string runs past its record");
    std::vector<std::uint8_t> bytes(cch);
    for (auto& b : bytes) b = r.u8();
    decoder().append(bytes.data(), bytes.size(), out);
}

using DecoderGetter = std::function<CodePageDecoder&()>;

// A formula's text result. Excel and LibreOffice continue a long one with an option byte at the
// start of each CONTINUE; Gnumeric continues it with the next raw byte, even inside a UTF-16
// character. The record holds nothing but the string, so whichever reading uses up exactly the
// bytes present is the one the writer meant.
void read_string_record(RecordReader& records, std::span<const std::uint8_t> d, int biff,
                        TextArena& out, const DecoderGetter& decoder) {
    std::vector<std::span<const std::uint8_t>> segments{d};
    Record r;
    while (records.peek_type() == kContinue && records.next(r)) segments.push_back(r.data);
    const std::size_t header = biff == 8 ? 3 : 2;
    need(d, 2, "STRING");
    const std::size_t cch = get_u16(d, 0);
    if (cch == 0) return;  // some writers leave out an empty string's option byte
    need(d, header, "STRING");
    const bool high = biff == 8 && (d[2] & 0x01) != 0;
    const std::span<const std::uint8_t> first = d.subspan(header);

    if (biff == 8 && segments.size() > 1) {
        // Option-byte reading: each continuation restarts with its own option byte.
        std::size_t left = cch;
        bool unit_high = high;
        std::size_t take = std::min(left, first.size() / (unit_high ? 2 : 1));
        bool exact = first.size() == take * (unit_high ? 2 : 1);
        left -= take;
        for (std::size_t i = 1; exact && i < segments.size(); ++i) {
            const auto seg = segments[i];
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
            auto put = [&](std::span<const std::uint8_t> bytes, bool h) {
                const std::size_t n = std::min(chars_left, bytes.size() / (h ? 2 : 1));
                h ? appender.utf16le(bytes.data(), n) : appender.latin1(bytes.data(), n);
                chars_left -= n;
            };
            put(first, high);
            for (std::size_t i = 1; i < segments.size(); ++i)
                put(segments[i].subspan(1), segments[i][0] == 1);
            appender.finish();
            return;
        }
    }
    // Raw reading: the continuations carry the next bytes of the string.
    std::vector<std::uint8_t> raw(first.begin(), first.end());
    for (std::size_t i = 1; i < segments.size(); ++i)
        raw.insert(raw.end(), segments[i].begin(), segments[i].end());
    const std::size_t bytes = cch * (high ? 2 : 1);
    if (raw.size() < bytes)
        fail("STRING runs past its record: need " + std::to_string(bytes) + " bytes, " +
             std::to_string(raw.size()) + " left");
    if (biff != 8) {
        decoder().append(raw.data(), cch, out);
        return;
    }
    Utf16Appender appender(out);
    high ? appender.utf16le(raw.data(), cch) : appender.latin1(raw.data(), cch);
    appender.finish();
}

}  // namespace

void SheetRows::decode(const Stored& c) {
    const std::span<const std::uint8_t> stream = wb_.stream.bytes();
    switch (c.source) {
        case Source::None:
            return;
        case Source::Shared:
            wb_.sst.decode(stream, c.ref, text_);
            return;
        default:
            break;
    }
    RecordReader records(stream);
    records.seek(c.ref);
    Record r;
    records.next(r);
    switch (c.source) {
        case Source::Label: {
            ContinuedReader reader(records, r.data.subspan(6), "LABEL");
            append_xl_string(reader, wb_.biff, text_, [this]() -> CodePageDecoder& { return decoder(); });
            return;
        }
        case Source::ByteLabel:
            // BIFF2's LABEL: three bytes of cell attributes, then a one-byte length.
            decoder().append(r.data.data() + 8, r.data[7], text_);
            return;
        case Source::String:
            read_string_record(records, r.data, wb_.biff, text_,
                               [this]() -> CodePageDecoder& { return decoder(); });
            return;
        default:
            return;
    }
}

}  // namespace xls
