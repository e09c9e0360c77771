#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "biff.h"
#include "decrypt.h"
#include "record_stream.h"
#include "sheet/format_error.h"
#include "workbook_data.h"

namespace xls {

namespace {

struct BoundSheet {
    std::uint32_t offset;
    bool worksheet;
    std::span<const std::uint8_t> raw_name;  // decoded once the code page is known
    bool name_utf16;
};

BoundSheet read_bound_sheet(std::span<const std::uint8_t> d, int biff) {
    need(d, 7, "BOUNDSHEET");
    BoundSheet b;
    b.offset = get_u32(d, 0);
    b.worksheet = d[5] == 0;  // 1 macro sheet, 2 chart, 6 VB module
    const std::size_t cch = d[6];
    std::size_t at = 7;
    b.name_utf16 = false;
    if (biff == 8) {
        need(d, 8, "BOUNDSHEET");
        b.name_utf16 = (d[7] & 0x01) != 0;
        at = 8;
    }
    const std::size_t bytes = cch * (b.name_utf16 ? 2 : 1);
    need(d, at + bytes, "BOUNDSHEET");
    b.raw_name = d.subspan(at, bytes);
    return b;
}

// BIFF5 names are byte strings in the workbook's code page; the converter is made once.
std::string sheet_name(const BoundSheet& b, const WorkbookData& wb,
                       std::unique_ptr<CodePageDecoder>& decoder) {
    if (b.name_utf16) return utf16le_to_utf8(b.raw_name.data(), b.raw_name.size() / 2);
    if (wb.biff == 8) return latin1_to_utf8(b.raw_name.data(), b.raw_name.size());
    if (!decoder) decoder = std::make_unique<CodePageDecoder>(byte_string_code_page(wb.code_page));
    return decoder->decode(b.raw_name.data(), b.raw_name.size());
}

// Records after which no sheet setting comes: the cells have begun, or the sheet has ended.
bool ends_sheet_settings(std::uint16_t type) {
    switch (type) {
        case rec::kBof:
        case rec::kEof:
        case rec::kDimensions:
        case rec::kRow:
            return true;
        default:
            return is_cell_record(type);
    }
}

// What the substream at `offset` turns out to be. No value: it is no worksheet (a chart, macro
// sheet, module or dialog sheet behind a worksheet's entry). `budget` bounds the bytes all
// sheets together may look at, so that thousands of entries into one long run of records cannot
// make opening take hours.
std::optional<std::optional<sheet::Error>> classify(std::span<const std::uint8_t> stream,
                                                    std::uint32_t offset, std::uint64_t& budget) {
    using Outcome = std::optional<std::optional<sheet::Error>>;
    if (offset >= stream.size())
        return Outcome{sheet::Error{sheet::ErrorKind::Damaged,
                                    "a sheet starts beyond the end of the workbook stream"}};
    RecordReader records(stream);
    records.seek(offset);
    Record r;
    try {
        if (!records.next(r) || r.type != rec::kBof)
            return Outcome{sheet::Error{sheet::ErrorKind::Damaged,
                                        "a sheet does not start with a BOF record"}};
        if (r.data.size() >= 4) {
            const std::uint16_t type = get_u16(r.data, 2);
            if (type == kBofChart || type == kBofMacroSheet || type == kBofModule)
                return std::nullopt;
        }
        while (records.next(r) && !ends_sheet_settings(r.type)) {
            const std::uint64_t cost = r.data.size() + 4;
            if (cost > budget)
                return Outcome{
                    sheet::Error{sheet::ErrorKind::Damaged,
                                 "the sheets overlap too often to be read (damaged file?)"}};
            budget -= cost;
            if (r.type == rec::kWsBool && !r.data.empty() && (r.data[0] & kDialogSheet))
                return std::nullopt;
        }
    } catch (const sheet::FormatError& e) {
        return Outcome{e.error()};
    }
    return Outcome{std::optional<sheet::Error>{}};
}

}  // namespace

void read_globals(WorkbookData& wb) {
    const std::span<const std::uint8_t> stream = wb.stream.bytes();
    RecordReader records(stream);
    Record r;
    if (!records.next(r)) sheet::fail("the workbook stream is empty");
    if (r.type == rec::kBofBiff2 || r.type == rec::kBofBiff3 || r.type == rec::kBofBiff4)
        sheet::fail(sheet::ErrorKind::Unsupported,
                    "the workbook is in the BIFF2-4 format, which is not supported");
    if (r.type != rec::kBof) sheet::fail("the workbook stream does not start with a BOF record");
    need(r.data, 4, "BOF");
    if (get_u16(r.data, 2) != 0x0005)
        sheet::fail("the workbook stream does not start with its globals");
    std::vector<BoundSheet> bound;
    bool globals_ended = false;
    bool deciphered = false;
    while (!globals_ended) {
        if (!records.next(r))
            sheet::fail("the workbook globals end without an EOF record (truncated?)");
        switch (r.type) {
            case rec::kEof:
                globals_ended = true;
                break;
            case rec::kFilePass:
                // Deciphered once: a second FILEPASS would decipher the records again.
                if (deciphered) sheet::fail("the workbook globals hold two FILEPASS records");
                decrypt_stream({wb.stream.data(), wb.stream.size()}, r.data, records.position(),
                               wb.biff);
                deciphered = true;
                break;
            case rec::kCodePage:
                need(r.data, 2, "CODEPAGE");
                wb.code_page = get_u16(r.data, 0);
                break;
            case rec::kBoundSheet:
                bound.push_back(read_bound_sheet(r.data, wb.biff));
                break;
            case rec::kSst:
                if (wb.biff == 8) wb.sst.read(records, r.data);
                break;
            default:
                break;
        }
    }

    for (const BoundSheet& b : bound) wb.sheet_starts.push_back(b.offset);
    std::sort(wb.sheet_starts.begin(), wb.sheet_starts.end());
    // Entries at one offset are one substream: it is looked at once.
    std::map<std::uint32_t, std::optional<std::optional<sheet::Error>>> by_offset;
    std::uint64_t budget = 4 * std::uint64_t{stream.size()} + (1u << 20);
    std::unique_ptr<CodePageDecoder> decoder;
    for (const BoundSheet& b : bound) {
        if (!b.worksheet) continue;
        auto known = by_offset.find(b.offset);
        if (known == by_offset.end())
            known = by_offset.emplace(b.offset, classify(stream, b.offset, budget)).first;
        if (!known->second) continue;  // no worksheet
        wb.sheets.push_back({sheet_name(b, wb, decoder), b.offset, *known->second});
    }
}

}  // namespace xls
