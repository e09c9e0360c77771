/*
 * Turns a workbook description into the bytes of an .xls file, in BIFF8 or BIFF5.
 * write_workbook_stream resolves the settings, gathers the shared strings, and writes the workbook
 * globals followed by one substream per sheet; write_workbook then wraps that stream in a compound
 * file. All of it appends to a single byte vector, so offsets into the vector are stream offsets.
 * Two things are filled in afterwards: the length of a record that may continue, and each sheet's
 * offset in its BOUNDSHEET. Encryption comes last, once no byte moves or changes any more.
 */
#include "support/xls_writer.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace testsupport {

CellSpec CellSpec::make_blank() {
    CellSpec c;
    c.kind = Kind::Blank;
    return c;
}

CellSpec CellSpec::make_error(std::uint8_t code) {
    CellSpec c;
    c.kind = Kind::Error;
    c.error = code;
    return c;
}

namespace {

// Sets the kind and the result type only; the caller fills in the one field that this result type
// reads.
CellSpec formula(CellSpec::Result r) {
    CellSpec c;
    c.kind = CellSpec::Kind::Formula;
    c.result = r;
    return c;
}

}  // namespace

CellSpec CellSpec::make_formula_number(double v) {
    CellSpec c = formula(Result::Number);
    c.number = v;
    return c;
}

CellSpec CellSpec::make_formula_text(std::string_view utf8) {
    CellSpec c = formula(Result::Text);
    c.text = utf8;
    return c;
}

CellSpec CellSpec::make_formula_boolean(bool b) {
    CellSpec c = formula(Result::Boolean);
    c.boolean = b;
    return c;
}

CellSpec CellSpec::make_formula_error(std::uint8_t code) {
    CellSpec c = formula(Result::Error);
    c.error = code;
    return c;
}

// Differs from make_formula_text with "": in BIFF8 that writes a text result and a STRING record
// of length 0, this one a result type of its own and no STRING.
CellSpec CellSpec::make_formula_empty_text() {
    return formula(Result::EmptyText);
}

std::string workbook_stream_name(const WorkbookSpec& book) {
    if (!book.stream_name.empty()) return book.stream_name;
    return book.biff == 8 ? "Workbook" : "Book";
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = CellSpec::Kind;

constexpr std::uint16_t kCellXf = 0x000F;  // the default cell format
constexpr std::size_t kRowsPerBlock = 32;

// The workbook description with its defaults resolved.
struct Settings {
    bool biff8 = true;
    std::uint16_t codepage = 1200;
    // Counts data bytes only, without the 4-byte record header.
    std::size_t max_data = 8224;
    TextRecord text = TextRecord::Auto;
    NumberRecord number = NumberRecord::Auto;
    int runs = 0;
    bool phonetic = false;
};

Settings resolve(const WorkbookSpec& book) {
    if (book.biff != 8 && book.biff != 5 && book.biff != 7)
        throw std::invalid_argument("biff must be 8, or 5 (7 writes the same)");
    // The lower limit leaves each CONTINUE room for the largest unbroken piece, the 9-byte string
    // header, and lets put_chars move on with every new record. The upper limit is what the 16-bit
    // length field can hold.
    if (book.max_record_data < 20 || book.max_record_data > 0xFFFF)
        throw std::invalid_argument("max_record_data must be 20 to 65535");
    if (book.rich_text_runs < 0 || book.rich_text_runs > 0xFFFF)
        throw std::invalid_argument("rich_text_runs must be 0 to 65535");
    Settings s;
    s.biff8 = book.biff == 8;
    // Zero asks for the default of the format: 1200 in BIFF8, 936 in BIFF5.
    s.codepage = book.codepage ? book.codepage : (s.biff8 ? 1200 : 936);
    s.max_data = s.biff8 ? book.max_record_data : std::min<std::size_t>(book.max_record_data, 2080);
    s.text = book.text;
    s.number = book.number;
    s.runs = book.rich_text_runs;
    s.phonetic = book.phonetic;
    return s;
}

// Sheets of other kinds get a substream of BOF and EOF alone, and their texts stay out of the
// shared strings.
bool has_cells(SheetKind kind) {
    return kind == SheetKind::Worksheet || kind == SheetKind::Macro;
}

// One logical record whose data may run on in CONTINUE records.
class ContinuedRecord {
  public:
    // Opens the record at once, directly in `out`. The length is written as 0 and set when the
    // record ends, so finish() must follow the last write.
    ContinuedRecord(Bytes& out, std::uint16_t type, std::size_t max_data)
        : out_(out), max_(max_data) {
        begin(type);
    }
    Bytes& out() { return out_; }
    // Data bytes still free in the current record: with a limit of 8224 and 8 bytes written, 8216.
    // Callers must not write more than this, or the unsigned subtraction wraps to a huge value.
    std::size_t space() const { return max_ - (out_.size() - start_ - 4); }
    // Closes the current record with its real length and opens a CONTINUE. It writes no option
    // byte; put_chars adds that itself, because only pieces of characters have one.
    void next() {
        end();
        begin(rec::kContinue);
    }
    void finish() { end(); }

  private:
    void begin(std::uint16_t type) {
        start_ = out_.size();
        put_u16(out_, type);
        put_u16(out_, 0);
    }
    void end() {
        const std::size_t n = out_.size() - start_ - 4;
        out_[start_ + 2] = static_cast<std::uint8_t>(n);
        out_[start_ + 3] = static_cast<std::uint8_t>(n >> 8);
    }

    Bytes& out_;
    std::size_t max_;
    // Where the current record's header begins, kept as an index because the vector may reallocate
    // as it grows.
    std::size_t start_ = 0;
};

// The high half comes first in a pair, so a piece ending in one would leave its low half to the
// next record.
bool is_high_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// The characters of a string whose header is already written with `wide` as its option. Each
// piece that spills into a CONTINUE starts with its own option byte and picks its own width.
void put_chars(ContinuedRecord& rec, std::u16string_view text, bool wide) {
    std::size_t i = 0;
    bool continued = false;
    while (i < text.size()) {
        if (continued) {
            // Looks only at the characters that could fit at one byte each, after the option byte.
            // With 20 bytes free that is 19 characters; if one of them needs two bytes, the piece
            // becomes wide and holds 19 / 2 = 9.
            const std::size_t fit = std::min(rec.space() - 1, text.size() - i);
            wide = !fits_compressed(text.substr(i, fit));
            put_u8(rec.out(), wide ? 0x01 : 0x00);
            continued = false;
        }
        // Two-byte characters are not split either: an odd byte left at the end of a record stays
        // unused, and the record is simply one byte shorter.
        std::size_t k = std::min(wide ? rec.space() / 2 : rec.space(), text.size() - i);
        // A surrogate pair stays in one piece.
        if (wide && k > 0 && i + k < text.size() && is_high_surrogate(text[i + k - 1])) --k;
        // Nothing fits, either because the record is full after the string header or because only
        // half a surrogate pair would go in. The text position stays and a new record is opened.
        if (k == 0) {
            rec.next();
            continued = true;
            continue;
        }
        for (std::size_t j = i; j < i + k; ++j) {
            if (wide)
                put_u16(rec.out(), text[j]);
            else
                put_u8(rec.out(), static_cast<std::uint8_t>(text[j]));
        }
        i += k;
        // A text that ends exactly at the record's limit opens no new record, so whatever is
        // written next has to check space() itself.
        if (i < text.size()) {
            rec.next();
            continued = true;
        }
    }
}

// Bytes that may break anywhere (the phonetic block).
void put_breakable(ContinuedRecord& rec, const Bytes& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Checked before writing, so a block that ends at the limit leaves no empty CONTINUE
        // behind.
        if (rec.space() == 0) rec.next();
        const std::size_t k = std::min(rec.space(), bytes.size() - i);
        rec.out().insert(rec.out().end(), bytes.begin() + i, bytes.begin() + i + k);
        i += k;
    }
}

// Formatting runs spread over the text; fonts 5 and 6 alternate.
std::vector<std::pair<std::uint16_t, std::uint16_t>> make_runs(std::size_t length, int count) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> runs;
    // The start positions are length * i / count: 10 characters and 3 runs give 0, 3 and 6 with
    // fonts 5, 6 and 5. With more runs than characters positions repeat, as 2 and 4 give 0, 0, 1,
    // 1.
    for (int i = 0; i < count; ++i)
        runs.emplace_back(static_cast<std::uint16_t>(length * i / count),
                          static_cast<std::uint16_t>(5 + i % 2));
    return runs;
}

// A phonetic block as Excel writes one: reading "ヨミ" in wide katakana over the whole text.
Bytes make_ext_rst(std::size_t length) {
    const std::u16string reading = u"\u30E8\u30DF";
    // An empty text has nothing for the reading to stand over, so its block has no run.
    const std::uint16_t runs = length > 0 ? 1 : 0;
    Bytes b;
    put_u16(b, 1);  // reserved
    // Counts the bytes after this field: five 2-byte fields, the reading, and 6 for the run. Two
    // reading characters and one run make 10 + 4 + 6 = 20, so the whole block is 24 bytes.
    put_u16(b, static_cast<std::uint16_t>(10 + 2 * reading.size() + 6 * runs));
    put_u16(b, 1);       // phonetic font
    put_u16(b, 0x0031);  // wide katakana, general alignment
    put_u16(b, runs);
    put_u16(b, static_cast<std::uint16_t>(reading.size()));
    put_u16(b, static_cast<std::uint16_t>(reading.size()));
    for (char16_t c : reading) put_u16(b, c);
    if (runs) {
        put_u16(b, 0);  // first reading character
        put_u16(b, 0);  // first base character
        put_u16(b, static_cast<std::uint16_t>(length));
    }
    return b;
}

void put_sst_string(ContinuedRecord& rec, std::u16string_view text, const Settings& s) {
    // The count field has 16 bits and counts UTF-16 units, so a character outside the basic plane
    // takes two.
    if (text.size() > 0xFFFF) throw std::length_error("shared string above 65535 characters");
    const bool rich = s.runs > 0;
    // Built ahead of the characters although it is written after them, because the string's header
    // states its size.
    const Bytes ext = s.phonetic ? make_ext_rst(text.size()) : Bytes{};
    // The fixed header never breaks.
    const std::size_t header = 3 + (rich ? 2 : 0) + (s.phonetic ? 4 : 0);
    // The header takes 3 to 9 bytes. If it needs 9 and 7 are left, the string begins in a fresh
    // CONTINUE, directly with its header and without an extra option byte.
    if (rec.space() < header) rec.next();
    const bool wide = !fits_compressed(text);
    Bytes& out = rec.out();
    put_u16(out, static_cast<std::uint16_t>(text.size()));
    put_u8(out, static_cast<std::uint8_t>((wide ? 0x01 : 0) | (s.phonetic ? 0x04 : 0) |
                                          (rich ? 0x08 : 0)));
    if (rich) put_u16(out, static_cast<std::uint16_t>(s.runs));
    if (s.phonetic) put_u32(out, static_cast<std::uint32_t>(ext.size()));
    put_chars(rec, text, wide);
    for (const auto& [ich, font] : make_runs(text.size(), s.runs)) {
        if (rec.space() < 4) rec.next();  // a run never breaks
        put_u16(rec.out(), ich);
        put_u16(rec.out(), font);
    }
    put_breakable(rec, ext);
}

// The shared string table: unique texts in order of first use, and how many cells use one.
struct SharedStrings {
    std::vector<std::u16string> texts;
    // Maps the UTF-8 text of a cell to its position in `texts`, which is the number a LABELSST
    // record stores.
    std::unordered_map<std::string, std::uint32_t> index;
    std::uint32_t uses = 0;
};

SharedStrings collect_strings(const WorkbookSpec& book) {
    SharedStrings sst;
    for (const auto& sheet : book.sheets) {
        if (!has_cells(sheet.kind)) continue;
        for (const auto& row : sheet.rows)
            for (const auto& cell : row) {
                if (cell.kind != Kind::Text) continue;
                ++sst.uses;
                // The proposed number is the next free position and is taken only for a new text:
                // "a", "b", "a" leaves two texts, numbered 0 and 1, and the third cell shares
                // number 0.
                auto [it, added] =
                    sst.index.emplace(cell.text, static_cast<std::uint32_t>(sst.texts.size()));
                if (added) sst.texts.push_back(utf8_to_utf16(cell.text));
            }
    }
    return sst;
}

// The two counts come first and are written even when no strings were gathered, which gives a
// record of 8 bytes.
void put_sst(Bytes& out, const SharedStrings& sst, const Settings& s) {
    ContinuedRecord rec(out, rec::kSst, s.max_data);
    put_u32(out, sst.uses);
    put_u32(out, static_cast<std::uint32_t>(sst.texts.size()));
    for (const auto& text : sst.texts) put_sst_string(rec, text, s);
    rec.finish();
}

std::uint16_t bof_type(SheetKind kind) {
    switch (kind) {
        case SheetKind::Worksheet:
            return 0x0010;
        case SheetKind::Chart:
            return 0x0020;
        case SheetKind::Macro:
            return 0x0040;
        case SheetKind::VBModule:
            return 0x0006;
    }
    return 0x0010;
}

// These codes are not those of the BOF record: a macro sheet is 0x01 here and 0x0040 in bof_type,
// a chart 0x02 and 0x0020.
std::uint8_t boundsheet_type(SheetKind kind) {
    switch (kind) {
        case SheetKind::Worksheet:
            return 0x00;
        case SheetKind::Macro:
            return 0x01;
        case SheetKind::Chart:
            return 0x02;
        case SheetKind::VBModule:
            return 0x06;
    }
    return 0x00;
}

void put_bof(Bytes& out, std::uint16_t type, const Settings& s) {
    Bytes d;
    put_u16(d, s.biff8 ? 0x0600 : 0x0500);
    put_u16(d, type);
    put_u16(d, 0x0DBB);  // build
    put_u16(d, 0x07CC);  // year
    if (s.biff8) {
        put_u32(d, 0x000100C1);  // history flags
        put_u32(d, 0x00000406);  // lowest version that may read it
    }
    put_record(out, rec::kBof, d);
}

// Fixed filler in the shape of a FILEPASS, 54 bytes of data in BIFF8 and 4 in BIFF5. It ciphers
// nothing: with `filepass` alone the records after it stay readable.
void put_filepass(Bytes& out, const Settings& s) {
    Bytes d;
    if (s.biff8) {
        put_u16(d, 0x0001);  // RC4
        put_u16(d, 0x0001);
        put_u16(d, 0x0001);
        d.resize(d.size() + 48, 0xA5);  // salt, verifier, verifier hash
    } else {
        put_u16(d, 0x1234);  // XOR key
        put_u16(d, 0x5678);  // password hash
    }
    put_record(out, rec::kFilePass, d);
}

// Writes the BOUNDSHEET and returns where its stream offset goes.
std::size_t put_boundsheet(Bytes& out, const SheetSpec& sheet, const Settings& s) {
    Bytes d;
    // The sheet's offset is not known until everything before its substream is written, so it
    // starts as 0 and write_workbook_stream patches it.
    put_u32(d, 0);
    // If both flags are set, very_hidden wins.
    put_u8(d, sheet.very_hidden ? 2 : sheet.hidden ? 1 : 0);
    put_u8(d, boundsheet_type(sheet.kind));
    if (s.biff8)
        put_unicode_string(d, sheet.name, 1);
    else
        put_byte_string(d, sheet.name, s.codepage, 1);
    put_record(out, rec::kBoundSheet, d);
    // The record's data is the last thing in `out` and begins with the offset field: 14 bytes of
    // data ending at 100 put the field at 86.
    return out.size() - d.size();
}

// ---- Cells

void put_cell_head(Bytes& d, std::size_t row, std::size_t col) {
    put_u16(d, static_cast<std::uint16_t>(row));
    put_u16(d, static_cast<std::uint16_t>(col));
    put_u16(d, kCellXf);
}

// Gives nothing for cells that are not numbers as well as for numbers without an RK form, so
// either one ends a MULRK run.
std::optional<std::uint32_t> as_rk(const CellSpec& c) {
    return c.kind == Kind::Number ? rk_encode(c.number) : std::nullopt;
}

// RSTRING's run list: BIFF8 counts runs in 2 bytes and gives each 4; BIFF5 uses 1 and 2.
void put_rstring_runs(Bytes& d, std::size_t length, const Settings& s) {
    // An RSTRING gets at least one run, even when the workbook asks for none.
    auto runs = make_runs(length, std::max(s.runs, 1));
    // BIFF5 has one byte for the count, so runs past 255 are dropped; positions above 255 are cut
    // to 255 below.
    if (!s.biff8) runs.resize(std::min<std::size_t>(runs.size(), 0xFF));
    if (s.biff8)
        put_u16(d, static_cast<std::uint16_t>(runs.size()));
    else
        put_u8(d, static_cast<std::uint8_t>(runs.size()));
    for (const auto& [ich, font] : runs) {
        if (s.biff8) {
            put_u16(d, ich);
            put_u16(d, font);
        } else {
            put_u8(d, static_cast<std::uint8_t>(std::min<int>(ich, 0xFF)));
            put_u8(d, static_cast<std::uint8_t>(font));
        }
    }
}

void put_text_cell(Bytes& out, std::size_t row, std::size_t col, const std::string& text,
                   const Settings& s, const SharedStrings& sst) {
    Bytes d;
    put_cell_head(d, row, col);
    if (s.biff8 && s.text == TextRecord::Auto) {
        // at() throws for a text that was not gathered, so the condition above must agree with the
        // one under which write_workbook_stream calls collect_strings.
        put_u32(d, sst.index.at(text));
        put_record(out, rec::kLabelSst, d);
        return;
    }
    if (s.biff8)
        put_unicode_string(d, text, 2);
    else
        put_byte_string(d, text, s.codepage, 2);
    // Auto reaches this point only in BIFF5, where there is no shared string table, and writes a
    // LABEL. RSTRING is written only on request.
    if (s.text != TextRecord::RString) {
        put_record(out, rec::kLabel, d);
        return;
    }
    // BIFF5 runs index the code-page bytes: the record so far is 8 bytes of head and count.
    put_rstring_runs(d, s.biff8 ? utf8_to_utf16(text).size() : d.size() - 8, s);
    put_record(out, rec::kRString, d);
}

void put_string_record(Bytes& out, const std::string& text, const Settings& s) {
    // In BIFF5 the text goes into one record as code-page bytes; only the BIFF8 form below may run
    // on in CONTINUE records.
    if (!s.biff8) {
        Bytes d;
        put_byte_string(d, text, s.codepage, 2);
        put_record(out, rec::kString, d);
        return;
    }
    const std::u16string wide_text = utf8_to_utf16(text);
    if (wide_text.size() > 0xFFFF) throw std::length_error("formula text above 65535 characters");
    const bool wide = !fits_compressed(wide_text);
    ContinuedRecord rec(out, rec::kString, s.max_data);
    put_u16(out, static_cast<std::uint16_t>(wide_text.size()));
    put_u8(out, wide ? 0x01 : 0x00);
    put_chars(rec, wide_text, wide);
    rec.finish();
}

void put_formula_cell(Bytes& out, std::size_t row, std::size_t col, const CellSpec& c,
                      const Settings& s) {
    using R = CellSpec::Result;
    // BIFF5 has no empty-text result: it writes a text result with an empty STRING.
    const bool string_follows = c.result == R::Text || (c.result == R::EmptyText && !s.biff8);
    Bytes d;
    put_cell_head(d, row, col);
    if (c.result == R::Number) {
        put_f64(d, c.number);
    } else {
        const std::uint8_t type = string_follows           ? 0x00
                                  : c.result == R::Boolean ? 0x01
                                  : c.result == R::Error   ? 0x02
                                                           : 0x03;
        const std::uint8_t value = c.result == R::Boolean ? (c.boolean ? 1 : 0)
                                   : c.result == R::Error ? c.error
                                                          : 0;
        // The result takes the same 8 bytes as a number would; 0xFFFF in the last two marks it as
        // something else. Error code 0x2A gives 02 00 2A 00 00 00 FF FF.
        const std::uint8_t cached[] = {type, 0, value, 0, 0, 0, 0xFF, 0xFF};
        put_bytes(d, cached);
    }
    put_u16(d, 0);  // flags
    put_u32(d, 0);  // calculation chain
    put_u16(d, 3);  // the expression: the integer constant 1
    put_u8(d, 0x1E);
    put_u16(d, 1);
    put_record(out, rec::kFormula, d);
    // The STRING must come directly after its FORMULA, since it carries no row or column of its
    // own.
    if (string_follows) put_string_record(out, c.text, s);
}

// A BLANK, or a MULBLANK for a run of blanks. Returns the column after them.
std::size_t put_blanks(Bytes& out, std::size_t r, const std::vector<CellSpec>& row,
                       std::size_t col) {
    // The caller has seen a blank at `col`, so the run is at least one cell long. Blanks in
    // columns 2 to 4 give a MULBLANK with first column 2, three formats and last column 4, and the
    // return value is 5.
    std::size_t end = col;
    while (end < row.size() && row[end].kind == Kind::Blank) ++end;
    Bytes d;
    if (end - col == 1) {
        put_cell_head(d, r, col);
        put_record(out, rec::kBlank, d);
        return end;
    }
    put_u16(d, static_cast<std::uint16_t>(r));
    put_u16(d, static_cast<std::uint16_t>(col));
    for (std::size_t i = col; i < end; ++i) put_u16(d, kCellXf);
    put_u16(d, static_cast<std::uint16_t>(end - 1));
    put_record(out, rec::kMulBlank, d);
    return end;
}

// NUMBER, RK, or a MULRK for a run of RK numbers. Returns the column after them.
std::size_t put_numbers(Bytes& out, std::size_t r, const std::vector<CellSpec>& row,
                        std::size_t col, NumberRecord mode) {
    // Number mode rules out RK altogether. In the other modes a value that rk_encode cannot
    // represent falls back to a NUMBER record.
    const std::optional<std::uint32_t> rk =
        mode == NumberRecord::Number ? std::nullopt : as_rk(row[col]);
    Bytes d;
    if (!rk) {
        put_cell_head(d, r, col);
        put_f64(d, row[col].number);
        put_record(out, rec::kNumber, d);
        return col + 1;
    }
    // Only Auto joins neighbours; otherwise each number becomes an RK of its own. Three RK numbers
    // in columns 0 to 2 before a text make one MULRK, and the caller goes on at 3.
    std::size_t end = col + 1;
    if (mode == NumberRecord::Auto)
        while (end < row.size() && as_rk(row[end])) ++end;
    if (end - col == 1) {
        put_cell_head(d, r, col);
        put_u32(d, *rk);
        put_record(out, rec::kRk, d);
        return end;
    }
    put_u16(d, static_cast<std::uint16_t>(r));
    put_u16(d, static_cast<std::uint16_t>(col));
    for (std::size_t i = col; i < end; ++i) {
        put_u16(d, kCellXf);
        // The first cell and each one added to the run have passed as_rk, so there is a value
        // here.
        put_u32(d, *as_rk(row[i]));
    }
    put_u16(d, static_cast<std::uint16_t>(end - 1));
    put_record(out, rec::kMulRk, d);
    return end;
}

void put_boolerr(Bytes& out, std::size_t r, std::size_t col, const CellSpec& c) {
    Bytes d;
    put_cell_head(d, r, col);
    const bool is_error = c.kind == Kind::Error;
    put_u8(d, is_error ? c.error : (c.boolean ? 1 : 0));
    // Tells a reader how to take the byte before it: 1 for an error code, 0 for a boolean.
    put_u8(d, is_error ? 1 : 0);
    put_record(out, rec::kBoolErr, d);
}

// Writes the record(s) starting at row[col] and returns the column after them.
std::size_t put_cells_at(Bytes& out, std::size_t r, const std::vector<CellSpec>& row,
                         std::size_t col, const Settings& s, const SharedStrings& sst) {
    // The returned column is greater than `col` in every case, and the loop in put_sheet relies on
    // that to end. An absent cell writes nothing and only moves on.
    const CellSpec& c = row[col];
    switch (c.kind) {
        case Kind::Absent:
            break;
        case Kind::Blank:
            return put_blanks(out, r, row, col);
        case Kind::Number:
            return put_numbers(out, r, row, col, s.number);
        case Kind::Text:
            put_text_cell(out, r, col, c.text, s, sst);
            break;
        case Kind::Boolean:
        case Kind::Error:
            put_boolerr(out, r, col, c);
            break;
        case Kind::Formula:
            put_formula_cell(out, r, col, c, s);
            break;
    }
    return col + 1;
}

// First and one-past-last column holding a record, or nullopt for a row without any.
std::optional<std::pair<std::size_t, std::size_t>> row_extent(const std::vector<CellSpec>& row) {
    // Blank cells count, since they write a record; absent ones do not. Absent, blank, number,
    // absent gives {1, 3}, and a row of absent cells leaves `end` at 0.
    std::size_t first = row.size();
    std::size_t end = 0;
    for (std::size_t c = 0; c < row.size(); ++c)
        if (row[c].kind != Kind::Absent) {
            first = std::min(first, c);
            end = c + 1;
        }
    if (end == 0) return std::nullopt;
    return std::pair{first, end};
}

Dimensions real_extent(const SheetSpec& sheet) {
    Dimensions dim;
    bool any = false;
    std::size_t first_col = 0;
    std::size_t end_col = 0;
    // Goes through row_count and row_at so that repeated rows count too. Ends are one past the
    // last: cells at B3 and D5 give rows 2 to 5 and columns 1 to 4.
    for (std::size_t r = 0; r < row_count(sheet); ++r) {
        const auto extent = row_extent(row_at(sheet, r));
        if (!extent) continue;
        if (!any) dim.first_row = static_cast<std::uint32_t>(r);
        first_col = any ? std::min(first_col, extent->first) : extent->first;
        end_col = std::max(end_col, extent->second);
        dim.end_row = static_cast<std::uint32_t>(r + 1);
        any = true;
    }
    dim.first_column = static_cast<std::uint16_t>(first_col);
    dim.end_column = static_cast<std::uint16_t>(end_col);
    return dim;
}

void put_dimensions(Bytes& out, const Dimensions& dim, const Settings& s) {
    Bytes d;
    if (s.biff8) {
        put_u32(d, dim.first_row);
        put_u32(d, dim.end_row);
    } else {
        put_u16(d, static_cast<std::uint16_t>(dim.first_row));
        put_u16(d, static_cast<std::uint16_t>(dim.end_row));
    }
    put_u16(d, dim.first_column);
    put_u16(d, dim.end_column);
    put_u16(d, 0);
    put_record(out, rec::kDimensions, d);
}

void put_row_record(Bytes& out, std::size_t r, std::pair<std::size_t, std::size_t> extent) {
    Bytes d;
    put_u16(d, static_cast<std::uint16_t>(r));
    put_u16(d, static_cast<std::uint16_t>(extent.first));
    put_u16(d, static_cast<std::uint16_t>(extent.second));
    put_u16(d, 0x00FF);  // default height
    put_u32(d, 0);
    put_u16(d, 0x0100);
    put_u16(d, kCellXf);
    put_record(out, rec::kRow, d);
}

void check_size(const SheetSpec& sheet) {
    // Cell records store the row in 16 bits, which ends at row 65535.
    if (row_count(sheet) > 65536)
        throw std::invalid_argument("sheet " + sheet.name + " has more than 65536 rows");
    // The limit is 65535 and not 65536 because ROW and DIMENSIONS store one past the last column,
    // also in 16 bits.
    for (const auto& row : sheet.rows)
        if (row.size() > 65535)
            throw std::invalid_argument("sheet " + sheet.name + " has a row too wide");
}

void put_sheet(Bytes& out, const SheetSpec& sheet, const Settings& s, const SharedStrings& sst) {
    put_bof(out, bof_type(sheet.kind), s);
    if (has_cells(sheet.kind)) {
        check_size(sheet);
        // An override is written as given, so the stated extent can differ from the cells that
        // follow.
        put_dimensions(out, sheet.dimensions_override.value_or(real_extent(sheet)), s);
        // Blocks of 32 rows, each with its ROW records ahead of its cells, as Excel lays them out.
        const std::size_t rows = row_count(sheet);
        // A sheet of 70 rows gives the blocks 0 to 31, 32 to 63 and 64 to 69.
        for (std::size_t block = 0; block < rows; block += kRowsPerBlock) {
            const std::size_t block_end = std::min(block + kRowsPerBlock, rows);
            if (sheet.row_records)
                for (std::size_t r = block; r < block_end; ++r)
                    if (const auto extent = row_extent(row_at(sheet, r)))
                        put_row_record(out, r, *extent);
            for (std::size_t r = block; r < block_end; ++r) {
                const auto& row = row_at(sheet, r);
                for (std::size_t c = 0; c < row.size();) c = put_cells_at(out, r, row, c, s, sst);
            }
        }
    }
    put_record(out, rec::kEof, {});
}

}  // namespace

// Repeating needs at least two rows, as the first stays out of it. A repeat_to_rows below the
// number of rows given has no effect.
std::size_t row_count(const SheetSpec& sheet) {
    return sheet.rows.size() > 1 ? std::max(sheet.rows.size(), sheet.repeat_to_rows)
                                 : sheet.rows.size();
}

// Rows past the end cycle through all given rows but the first: with three given, rows 3, 4 and 5
// are rows 1, 2 and 1 again. `r` must be below row_count(); that keeps a single-row sheet away
// from the division by zero.
const std::vector<CellSpec>& row_at(const SheetSpec& sheet, std::size_t r) {
    return sheet.rows[r < sheet.rows.size() ? r : 1 + (r - 1) % (sheet.rows.size() - 1)];
}

std::vector<std::uint8_t> write_workbook_stream(const WorkbookSpec& book) {
    const Settings s = resolve(book);
    // The table is gathered before anything is written, because the globals that hold it come
    // ahead of the sheets whose cells refer to it.
    const SharedStrings sst =
        s.biff8 && s.text == TextRecord::Auto ? collect_strings(book) : SharedStrings{};

    Bytes out;
    put_bof(out, 0x0005, s);
    if (book.filepass) put_filepass(out, s);
    const bool encrypted = book.encryption.method != XlsEncryption::None;
    if (encrypted) put_record(out, rec::kFilePass, filepass_data(book.encryption, s.biff8));
    // The end of FILEPASS: a reader needs everything up to here in clear to derive the key.
    const std::size_t ciphered_from = out.size();
    Bytes codepage;
    put_u16(codepage, s.codepage);
    put_record(out, rec::kCodepage, codepage);
    std::vector<std::size_t> offset_fields;
    for (const auto& sheet : book.sheets) offset_fields.push_back(put_boundsheet(out, sheet, s));
    if (s.biff8) put_sst(out, sst, s);
    put_record(out, rec::kEof, {});

    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        // The stream's length at this moment is where the sheet's BOF is about to go, so the patch
        // must come before put_sheet.
        patch_u32(out, offset_fields[i], static_cast<std::uint32_t>(out.size()));
        put_sheet(out, book.sheets[i], s, sst);
    }
    // Has to follow the last patch: the sheet names in BOUNDSHEET and all cell data are ciphered
    // by their final offsets.
    if (encrypted) encrypt_records(out, ciphered_from, book.encryption);
    return out;
}

std::vector<std::uint8_t> write_workbook(const WorkbookSpec& book) {
    std::vector<Stream> streams{{workbook_stream_name(book), write_workbook_stream(book)}};
    if (book.shuffle_directory) {
        // Lands ahead of the workbook in the directory and in the mini stream.
        streams.push_back({"Dummy", Bytes(200, 0x5A)});
    }
    return write_compound_file(
        streams, {.version = book.cfb_version, .shuffle_directory = book.shuffle_directory});
}

}  // namespace testsupport
