#include <algorithm>
#include <string>
#include <vector>

#include "xls/biff.h"
#include "xls/format_error.h"
#include "xls/parser.h"

namespace xls {

namespace {

StoredCell number_cell(double value) {
    StoredCell c{};
    c.kind = CellKind::Number;
    c.number = value;
    return c;
}

StoredCell bool_or_error(std::uint8_t value, std::uint8_t is_error) {
    StoredCell c{};
    c.kind = is_error ? CellKind::Error : CellKind::Boolean;
    c.number = is_error ? value : (value ? 1.0 : 0.0);
    return c;
}

}  // namespace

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
    s.add(row, column, c);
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

// One cell record of a worksheet. False when the record shows that the sheet is a dialog sheet.
bool Parser::read_cell_record(SheetData& s, const Record& r) {
    const auto d = r.data;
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
            s.add(get_u16(d, 0), get_u16(d, 2), c);
            break;
        }
        case rec::kLabel:
            read_text_cell(s, d, "LABEL");
            break;
        case rec::kRString:
            read_text_cell(s, d, "RSTRING");
            break;
        case rec::kLabel2:
            read_byte_label(s, d);
            break;
        case rec::kNumber:
            need(d, 14, "NUMBER");
            s.add(get_u16(d, 0), get_u16(d, 2), number_cell(get_f64(d, 6)));
            break;
        case rec::kRk:
            need(d, 10, "RK");
            s.add(get_u16(d, 0), get_u16(d, 2), number_cell(decode_rk(get_u32(d, 6))));
            break;
        case rec::kMulRk: {
            need(d, 6, "MULRK");
            const std::uint16_t row = get_u16(d, 0);
            const std::uint16_t first = get_u16(d, 2);
            const std::size_t count = (d.size() - 6) / 6;
            if (d.size() != 6 + 6 * count || get_u16(d, d.size() - 2) != first + count - 1)
                fail("MULRK record's length does not match its columns");
            for (std::size_t i = 0; i < count; ++i)
                s.add(row, static_cast<std::uint32_t>(first + i),
                      number_cell(decode_rk(get_u32(d, 4 + 6 * i + 2))));
            break;
        }
        case rec::kBoolErr:
            need(d, 8, "BOOLERR");
            s.add(get_u16(d, 0), get_u16(d, 2), bool_or_error(d[6], d[7]));
            break;
        // BIFF2 forms: three bytes of cell attributes where later forms hold an XF index.
        case rec::kInteger2:
            need(d, 9, "INTEGER");
            s.add(get_u16(d, 0), get_u16(d, 2), number_cell(get_u16(d, 7)));
            break;
        case rec::kNumber2:
            need(d, 15, "NUMBER");
            s.add(get_u16(d, 0), get_u16(d, 2), number_cell(get_f64(d, 7)));
            break;
        case rec::kBoolErr2:
            need(d, 9, "BOOLERR");
            s.add(get_u16(d, 0), get_u16(d, 2), bool_or_error(d[7], d[8]));
            break;
        case rec::kWsBool:
            if (d.size() >= 1 && (d[0] & kDialogSheet)) return false;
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
            s.add(get_u16(d, 0), get_u16(d, 2), c);
            if (special && d[6] == 0)
                pending_string_ = s.cells.size() - 1;
            else
                pending_string_.reset();
            break;
        }
        default:
            break;
    }
    return true;
}

std::shared_ptr<SheetData> Parser::parse_sheet(const BoundSheet& sheet) {
    auto s = std::make_shared<SheetData>();
    s->shared = shared_;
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
        if (!read_cell_record(*s, r)) return nullptr;
    }
    s->finish();
    return s;
}

}  // namespace xls
