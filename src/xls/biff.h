#pragma once

// Record numbers and small helpers shared by the parts of the BIFF parser.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sheet/format_error.h"

namespace xls {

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
constexpr std::uint16_t kInterfaceHdr = 0x00E1;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kRrdHead = 0x0138;
constexpr std::uint16_t kUsrExcl = 0x0194;
constexpr std::uint16_t kFileLock = 0x0195;
constexpr std::uint16_t kRrdInfo = 0x0196;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kRow = 0x0208;
constexpr std::uint16_t kArray = 0x0221;
constexpr std::uint16_t kTable = 0x0236;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kShrFmla = 0x04BC;
// BIFF4's FORMULA, which some exporters still write in BIFF5 and BIFF8 streams; the fields the
// reader uses lie where 0x0006 has them.
constexpr std::uint16_t kFormula4 = 0x0406;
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

// Records that hold a cell's value (blanks hold none).
inline bool is_cell_record(std::uint16_t type) {
    switch (type) {
        case rec::kInteger2:
        case rec::kNumber2:
        case rec::kLabel2:
        case rec::kBoolErr2:
        case rec::kFormula:
        case rec::kFormula4:
        case rec::kMulRk:
        case rec::kRString:
        case rec::kLabelSst:
        case rec::kNumber:
        case rec::kLabel:
        case rec::kBoolErr:
        case rec::kRk:
            return true;
        default:
            return false;
    }
}

// The code page of BIFF5 byte strings: 1252 when the workbook names none or names UTF-16.
inline int byte_string_code_page(int code_page) {
    return (code_page == 0 || code_page == kUtf16CodePage) ? 1252 : code_page;
}

inline void need(std::span<const std::uint8_t> d, std::size_t n, const char* what) {
    if (d.size() < n)
        sheet::fail(std::string(what) + " record is too short: need " + std::to_string(n) +
                    " bytes, " + std::to_string(d.size()) + " present");
}

// The four RK forms: a 30-bit integer or the high 30 bits of a double, either divided by 100.
inline double decode_rk(std::uint32_t rk) {
    double v;
    if (rk & 0x02) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        v = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    }
    return (rk & 0x01) ? v / 100.0 : v;
}

}  // namespace xls
