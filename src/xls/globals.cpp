#include <map>
#include <optional>
#include <string>
#include <utility>

#include "xls/biff.h"
#include "xls/format_error.h"
#include "xls/parser.h"

namespace xls {

CodePageDecoder& Parser::decoder() {
    if (!decoder_) {
        int cp = code_page_;
        if (cp == 0 || cp == kUtf16CodePage) cp = 1252;  // BIFF5 without a usable CODEPAGE
        decoder_ = std::make_unique<CodePageDecoder>(cp);
    }
    return *decoder_;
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
                parsed.emplace(Error{ErrorKind::Damaged, e.what()});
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

}  // namespace xls
