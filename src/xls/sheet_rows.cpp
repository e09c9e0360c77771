#include "sheet_rows.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string>

#include "biff.h"
#include "sheet/format_error.h"

namespace xls {

namespace {

using Stored = SheetRows::Stored;
using Source = SheetRows::Source;

// The row and the columns a cell record covers, its length checked first.
struct Place {
    std::uint32_t row;
    std::uint32_t first, last;
};

[[noreturn]] void beyond_last_column(std::uint32_t column) {
    sheet::fail("a cell lies in column " + std::to_string(column + 1) + ", beyond the format's " +
                std::to_string(kMaxColumns) + " columns");
}

Place place_of(const Record& r) {
    const auto d = r.data;
    need(d, 4, "cell");
    Place p{get_u16(d, 0), get_u16(d, 2), get_u16(d, 2)};
    if (r.type == rec::kMulRk) {
        need(d, 6, "MULRK");
        const std::size_t count = (d.size() - 6) / 6;
        if (count == 0 || d.size() != 6 + 6 * count ||
            get_u16(d, d.size() - 2) != p.first + count - 1)
            sheet::fail("MULRK record's length does not match its columns");
        p.last = static_cast<std::uint32_t>(p.first + count - 1);
    }
    if (p.last >= kMaxColumns) beyond_last_column(p.last);
    return p;
}

// The place of a cell record that the survey has checked already.
Place surveyed_place(const Record& r) {
    const auto d = r.data;
    const std::uint32_t first = get_u16(d, 2);
    const std::uint32_t last =
        r.type == rec::kMulRk ? first + static_cast<std::uint32_t>((d.size() - 6) / 6) - 1 : first;
    return {get_u16(d, 0), first, last};
}

Stored value_cell(const Place& p, sheet::CellKind kind, double number) {
    Stored c;
    c.row = p.row;
    c.column = static_cast<std::uint16_t>(p.first);
    c.kind = kind;
    c.number = number;
    return c;
}

Stored text_cell(const Place& p, Source source, std::uint32_t ref) {
    Stored c = value_cell(p, sheet::CellKind::Text, 0.0);
    c.source = source;
    c.ref = ref;
    return c;
}

Stored bool_or_error(const Place& p, std::uint8_t value, std::uint8_t is_error) {
    return is_error ? value_cell(p, sheet::CellKind::Error, value)
                    : value_cell(p, sheet::CellKind::Boolean, value ? 1.0 : 0.0);
}

// Records that may stand between a formula and the STRING record holding its text.
bool keeps_formula_waiting(std::uint16_t type) {
    return type == kContinue || type == rec::kShrFmla || type == rec::kArray || type == rec::kTable;
}

bool before(const Stored& a, const Stored& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

}  // namespace

SheetRows::SheetRows(const WorkbookData& wb, std::uint32_t offset)
    : wb_(wb), records_(wb.stream.bytes()), offset_(offset) {}

SheetRows::SheetRows(const WorkbookData& wb, const SheetPart& part)
    : wb_(wb), records_(wb.stream.bytes()), part_(part), started_(true) {
    records_.seek(part.begin);
    next_index_ = part.first_row;
}

SheetRows::~SheetRows() = default;

CodePageDecoder& SheetRows::decoder() {
    if (!decoder_)
        decoder_ = std::make_unique<CodePageDecoder>(byte_string_code_page(wb_.code_page));
    return *decoder_;
}

SheetSurvey survey_sheet(const WorkbookData& wb, std::uint32_t offset, std::size_t parts) {
    RecordReader records(wb.stream.bytes());
    records.seek(offset);
    Record r;
    if (!records.next(r) || r.type != rec::kBof)
        sheet::fail("a sheet does not start with a BOF record");
    SheetSurvey survey;
    survey.parts.push_back({.begin = records.position(), .end = 0, .first_row = 0, .end_row = {}});
    // The records must end before the next other sheet's start, which also tells about where
    // they end: the parts are cut at about equal shares of that.
    const auto& starts = wb.sheet_starts;
    auto next_start = std::upper_bound(starts.begin(), starts.end(), offset);
    const std::uint64_t expected_end = next_start != starts.end() ? *next_start : records.size();
    const std::uint64_t share =
        (expected_end - records.position()) / std::max<std::size_t>(parts, 1);
    std::uint64_t next_cut = records.position() + share;
    bool embedded = false;
    bool any = false;
    std::uint32_t last_row = 0, last_column = 0;
    while (true) {
        if (!records.next(r)) sheet::fail("a sheet ends without an EOF record (truncated?)");
        while (next_start != starts.end() && *next_start < r.offset) ++next_start;
        if (next_start != starts.end() && *next_start == r.offset)
            sheet::fail("the sheet overlaps the next sheet's records (damaged file?)");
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
            survey.ordered = false;
        // A part may start at the first cell of a row, once its share of the records is done.
        if (any && p.row > last_row && r.offset >= next_cut && survey.parts.size() < parts) {
            SheetPart& before = survey.parts.back();
            before.end = r.offset;
            before.end_row = p.row;
            survey.parts.push_back(
                {.begin = r.offset, .end = 0, .first_row = p.row, .end_row = {}});
            next_cut += share;
        }
        any = true;
        last_row = p.row;
        last_column = p.last;
    }
    if (!survey.ordered) {
        survey.parts.resize(1);
        return survey;
    }
    for (SheetPart& part : survey.parts) {
        const std::size_t end = part.end_row ? *part.end_row : any ? std::size_t{last_row} + 1 : 0;
        part.rows = end - part.first_row;
    }
    return survey;
}

// Looks the sheet over once, record headers and cell places only; a sheet whose cells come out
// of order is then gathered whole and sorted.
void SheetRows::start() {
    started_ = true;
    const SheetSurvey survey = survey_sheet(wb_, offset_, 1);
    ordered_ = survey.ordered;
    part_ = survey.parts.front();
    records_.seek(part_.begin);
    if (ordered_) return;
    Record r;
    while (!walk_done_) {
        if (!records_.next(r)) sheet::fail("a sheet ends without an EOF record (truncated?)");
        take(r);
    }
    if (formula_) pending_.push_back(*formula_);  // the sheet ended before its text came
    formula_.reset();
    // Equal places stay in record order, so the last record written for a place wins below.
    std::stable_sort(pending_.begin(), pending_.end(), before);
}

// Reads on until the records give at least one more cell; false when the sheet has no more.
bool SheetRows::fill() {
    if (!ordered_) return false;  // every cell is pending already
    if (pending_pos_ == pending_.size()) {
        pending_.clear();
        pending_pos_ = 0;
    }
    const std::size_t before = pending_.size();
    while (pending_.size() == before) {
        if (walk_done_) {
            if (!formula_) return false;
            pending_.push_back(*formula_);  // the sheet ended before the formula's text came
            formula_.reset();
            return true;
        }
        if (part_.end != 0 && records_.position() >= part_.end) {
            walk_done_ = true;  // the next part's records begin here
            continue;
        }
        Record r;
        if (!records_.next(r)) sheet::fail("a sheet ends without an EOF record (truncated?)");
        // A damaged record read ahead fails the walk only once the cells before it are handed
        // over: reading on from the last row of a stretch must not change which fault the
        // sheet fails with.
        try {
            take(r);
        } catch (const sheet::FormatError& e) {
            fault_ = e.error();
            walk_done_ = true;
        }
    }
    return true;
}

// Turns one record into the cells it holds.
void SheetRows::take(const Record& r) {
    // A formula's text belongs to that formula alone: any other record ends the wait for it.
    if (formula_) {
        if (r.type == rec::kString) {
            formula_->source = Source::String;
            formula_->ref = static_cast<std::uint32_t>(r.offset);
            pending_.push_back(*formula_);
            formula_.reset();
            return;
        }
        if (keeps_formula_waiting(r.type)) return;
        pending_.push_back(*formula_);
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
    // The survey looked at every cell record's place before any was taken.
    const Place p = surveyed_place(r);
    const auto offset = static_cast<std::uint32_t>(r.offset);
    switch (r.type) {
        case rec::kLabelSst: {
            need(d, 10, "LABELSST");
            if (wb_.biff != 8) break;
            const std::uint32_t index = get_u32(d, 6);
            if (index >= wb_.sst.count())
                sheet::fail("LABELSST refers to string " + std::to_string(index) + " of " +
                            std::to_string(wb_.sst.count()));
            pending_.push_back(text_cell(p, Source::Shared, index));
            break;
        }
        case rec::kLabel:
        case rec::kRString:
            need(d, 8, r.type == rec::kLabel ? "LABEL" : "RSTRING");
            pending_.push_back(text_cell(p, Source::Label, offset));
            break;
        case rec::kLabel2:
            need(d, 8, "LABEL");
            need(d, 8 + std::size_t{d[7]}, "LABEL");
            pending_.push_back(text_cell(p, Source::ByteLabel, offset));
            break;
        case rec::kNumber:
            need(d, 14, "NUMBER");
            pending_.push_back(value_cell(p, sheet::CellKind::Number, get_f64(d, 6)));
            break;
        case rec::kRk:
            need(d, 10, "RK");
            pending_.push_back(value_cell(p, sheet::CellKind::Number, decode_rk(get_u32(d, 6))));
            break;
        case rec::kMulRk:
            for (std::uint32_t i = 0; p.first + i <= p.last; ++i) {
                const Place one{p.row, p.first + i, p.first + i};
                pending_.push_back(
                    value_cell(one, sheet::CellKind::Number, decode_rk(get_u32(d, 4 + 6 * i + 2))));
            }
            break;
        case rec::kBoolErr:
            need(d, 8, "BOOLERR");
            pending_.push_back(bool_or_error(p, d[6], d[7]));
            break;
        // BIFF2 forms: three bytes of cell attributes where later forms hold an XF index.
        case rec::kInteger2:
            need(d, 9, "INTEGER");
            pending_.push_back(value_cell(p, sheet::CellKind::Number, get_u16(d, 7)));
            break;
        case rec::kNumber2:
            need(d, 15, "NUMBER");
            pending_.push_back(value_cell(p, sheet::CellKind::Number, get_f64(d, 7)));
            break;
        case rec::kBoolErr2:
            need(d, 9, "BOOLERR");
            pending_.push_back(bool_or_error(p, d[7], d[8]));
            break;
        case rec::kFormula:
        case rec::kFormula4: {
            need(d, 14, "FORMULA");
            if (d[12] != 0xFF || d[13] != 0xFF) {
                pending_.push_back(value_cell(p, sheet::CellKind::Number, get_f64(d, 6)));
            } else if (d[6] == 0) {
                formula_ = text_cell(p, Source::None, 0);  // its text comes in a STRING record
            } else if (d[6] == 3) {
                pending_.push_back(text_cell(p, Source::None, 0));  // empty text
            } else if (d[6] == 1) {
                pending_.push_back(bool_or_error(p, d[8], 0));
            } else if (d[6] == 2) {
                pending_.push_back(bool_or_error(p, d[8], 1));
            } else {
                sheet::fail("FORMULA record has an unknown result type " + std::to_string(d[6]));
            }
            break;
        }
        default:
            break;
    }
}

// Gathers the cells of the next row that holds any.
void SheetRows::gather() {
    cells_.clear();
    if (pending_pos_ == pending_.size() && !fill()) return;
    row_index_ = pending_[pending_pos_].row;
    have_row_ = true;
    do {
        for (; pending_pos_ < pending_.size(); ++pending_pos_) {
            const Stored& c = pending_[pending_pos_];
            if (c.row != row_index_) return;
            // A later record for the same cell wins.
            if (!cells_.empty() && cells_.back().column == c.column)
                cells_.back() = c;
            else
                cells_.push_back(c);
        }
    } while (fill());
}

const sheet::Row* SheetRows::next() {
    if (ended_) return nullptr;
    try {
        if (!started_) start();
        if (!have_row_) gather();
        if (!have_row_ && fault_) throw sheet::FormatError(fault_->kind, fault_->message);
        if (!have_row_) {
            if (part_.end_row && next_index_ < *part_.end_row) {
                // Rows without values before the next part's first.
                row_.index = next_index_++;
                row_.cells = {};
                return &row_;
            }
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
    } catch (const sheet::FormatError& e) {
        error_ = e.error();
    } catch (const std::bad_alloc&) {
        error_ =
            sheet::Error{sheet::ErrorKind::TooLarge, "the sheet is too large to read into memory"};
    }
    ended_ = true;
    return nullptr;
}

void SheetRows::materialize() {
    row_cells_.assign(std::size_t{cells_.back().column} + 1, sheet::Cell{});
    text_.clear();
    spans_.clear();
    for (const Stored& c : cells_) {
        if (c.kind != sheet::CellKind::Text) {
            row_cells_[c.column] = sheet::Cell{c.kind, sheet::Cell::kNotShared, c.number, {}};
            continue;
        }
        const std::size_t begin = text_.size();
        decode(c);
        spans_.push_back({c.column, c.source == Source::Shared ? c.ref : sheet::Cell::kNotShared,
                          begin, text_.size()});
    }
    // Views only once every text is in, since the buffer may move while it grows.
    for (const TextSpan& s : spans_)
        row_cells_[s.column] =
            sheet::Cell::make_shared_text(text_.view(s.begin, s.end - s.begin), s.shared);
    row_.cells = row_cells_;
}

namespace {

// A BIFF8 XLUnicodeString with a 16-bit count, or a BIFF5 byte string, as LABEL holds it.
void append_xl_string(ContinuedReader& r, int biff, TextBuffer& out,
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
    if (r.left_in_segment() < cch) sheet::fail("byte string runs past its record");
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
                        TextBuffer& out, const DecoderGetter& decoder) {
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
        sheet::fail("STRING runs past its record: need " + std::to_string(bytes) + " bytes, " +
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
            append_xl_string(reader, wb_.biff, text_,
                             [this]() -> CodePageDecoder& { return decoder(); });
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
