// Workbooks saved with Excel's built-in password read as their clear twins; any other password,
// an unknown method and a broken FILEPASS record are refused with a reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reader_test_util.h"
#include "support/biff_records.h"
#include "support/xls_encryption.h"
#include "support/xls_writer.h"
#include "xls/workbook.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::WorkbookSpec;
using testsupport::XlsEncryption;
using testsupport::XlsEncryptionOptions;

// Two sheets of many rows: the ciphered records span many 1024-byte blocks, the shared strings
// continue over CONTINUE records, and the second sheet's BOF and stream position must stay clear.
WorkbookSpec book(int biff, XlsEncryptionOptions encryption) {
    // The sheets are named here and filled below. The Chinese names mean that sheet names, too,
    // hold text beyond ASCII.
    WorkbookSpec b{.biff = biff, .sheets = {{.name = "标注"}, {.name = "第二页"}}};
    // The row number makes each text in the second column distinct, so the 150 rows give 150
    // different strings. Number, text, fraction, boolean and formula cells sit side by side, so
    // that more than one kind of cell record gets ciphered.
    for (int i = 0; i < 150; ++i)
        b.sheets[0].rows.push_back({i, "较长的中文新闻文本" + std::to_string(i), "甲##乙##正", 1.5,
                                    i % 2 == 0, testsupport::CellSpec::make_formula_text("公式")});
    b.sheets[1].rows = {{"第二页", 42}};
    // The distinct texts alone take 3380 bytes in UTF-16 (1350 fixed characters and 340 digits,
    // two bytes each), far above 700, so in BIFF8 the shared strings cannot fit in one record.
    b.max_record_data = 700;
    b.encryption = encryption;
    return b;
}

// Reads the sheets in order into grids that can be compared whole. If the workbook or one sheet
// fails, the result is empty, even when earlier sheets were read, and *error holds the message; on
// success *error is left as it was.
std::vector<xlstest::Grid> read_all_sheets(const Bytes& bytes, std::string* error) {
    auto wb = xls::XlsWorkbook::from_bytes(bytes);
    if (!wb) {
        *error = wb.error().message;
        return {};
    }
    std::vector<xlstest::Grid> sheets;
    for (std::size_t i = 0; i < wb->sheet_names().size(); ++i) {
        auto sheet = testsupport::read_sheet(*wb, i);
        if (!sheet) {
            *error = sheet.error().message;
            return {};
        }
        sheets.push_back(xlstest::grid(*sheet));
    }
    return sheets;
}

struct Form {
    const char* name;
    int biff;
    // No entry in forms() sets a password, so the writer's default applies until a test puts in
    // its own.
    XlsEncryptionOptions encryption;
};

const std::vector<Form>& forms() {
    // Built on the first call and shared by the tests afterwards, hence const: a test that needs a
    // variation works on a copy.
    static const std::vector<Form> all = {
        {"RC4", 8, {.method = XlsEncryption::Rc4}},
        {"RC4 CryptoAPI 4.2, 128-bit key", 8, {.method = XlsEncryption::Rc4CryptoApi}},
        {"RC4 CryptoAPI 2.2, 40-bit key",
         8,
         {.method = XlsEncryption::Rc4CryptoApi, .key_bits = 40, .cryptoapi_major = 2}},
        {"RC4 CryptoAPI 3.2, key size 0 (40 bits)",
         8,
         {.method = XlsEncryption::Rc4CryptoApi, .key_bits = 0, .cryptoapi_major = 3}},
        {"RC4 CryptoAPI 4.2, 56-bit key",
         8,
         {.method = XlsEncryption::Rc4CryptoApi, .key_bits = 56}},
        {"XOR obfuscation", 8, {.method = XlsEncryption::Xor}},
        {"XOR obfuscation in BIFF5", 5, {.method = XlsEncryption::Xor}},
    };
    return all;
}

TEST(Encryption, DefaultPasswordReadsAsTheClearWorkbook) {
    for (const Form& f : forms()) {
        std::string clear_error, error;
        // The twin has the same BIFF version and cells and differs only in its empty encryption
        // options, so a difference between the grids comes from the ciphering.
        const auto clear =
            read_all_sheets(testsupport::write_workbook(book(f.biff, {})), &clear_error);
        // A failed read returns no sheets, so without this check two failed reads would compare
        // equal and the test would pass.
        ASSERT_EQ(clear.size(), 2u) << clear_error;
        const auto read =
            read_all_sheets(testsupport::write_workbook(book(f.biff, f.encryption)), &error);
        EXPECT_EQ(read, clear) << f.name << ": " << error;
    }
}

TEST(Encryption, AnotherPasswordIsRefusedAsEncrypted) {
    // Taken by value, because the password is changed below and the list behind forms() is shared.
    for (Form f : forms()) {
        f.encryption.password = "datacheck";
        auto wb =
            xls::XlsWorkbook::from_bytes(testsupport::write_workbook(book(f.biff, f.encryption)));
        // Stops the test when the workbook opens, since there is then no error to look at.
        ASSERT_FALSE(wb) << f.name;
        EXPECT_EQ(wb.error().kind, sheet::ErrorKind::Encrypted) << f.name;
        EXPECT_EQ(wb.error().message,
                  "the workbook is encrypted (password-protected) and cannot be read")
            << f.name;
    }
}

// The stream of an RC4 CryptoAPI workbook with its FILEPASS data changed by `change`.
Bytes with_filepass(const std::function<void(Bytes&)>& change) {
    const WorkbookSpec b = book(8, {.method = XlsEncryption::Rc4CryptoApi});
    // The edit is made on the bare stream, because the record offsets count from its start; the
    // compound file is wrapped around it at the end.
    Bytes stream = testsupport::write_workbook_stream(b);
    const auto records = testsupport::list_records(stream);
    // FILEPASS is expected as the second record, straight after BOF; at() throws if the stream has
    // fewer than two.
    const testsupport::RecordRef& filepass = records.at(1);
    // A copy, so that `change` can shorten the data as well as alter bytes in it.
    Bytes data(filepass.data.begin(), filepass.data.end());
    change(data);
    Bytes out(stream.begin(), stream.begin() + static_cast<long>(filepass.offset));
    testsupport::put_record(out, testsupport::rec::kFilePass, data);
    // The old record is skipped whole: 4 bytes of type and length, then its data. What follows is
    // copied as it stands, so a shortened FILEPASS moves later records away from the sheet
    // positions stored in the workbook; that suits only cases refused before any sheet is read.
    out.insert(out.end(),
               stream.begin() + static_cast<long>(filepass.offset + 4 + filepass.data.size()),
               stream.end());
    return testsupport::write_compound_file({{"Workbook", out}});
}

TEST(Encryption, BrokenOrUnknownFilepassIsRefusedWithAReason) {
    using K = sheet::ErrorKind;
    // Returns a change that writes v low byte first. The inner lambda captures by value because it
    // runs after this call has returned; at() throws on an offset past the data.
    const auto set_u16 = [](std::size_t at, std::uint16_t v) {
        return [=](Bytes& d) {
            d.at(at) = static_cast<std::uint8_t>(v);
            d.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
        };
    };
    const auto set_u32 = [](std::size_t at, std::uint32_t v) {
        return [=](Bytes& d) {
            // The four bytes go lowest first: 5000 is 0x1388 and is written as 88 13 00 00.
            for (int i = 0; i < 4; ++i) d.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
        };
    };
    // FILEPASS: method (2), version (4), flags (4), header size (4), the header (its key size at
    // 16), then salt size, salt, verifier, verifier hash size, verifier hash.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        K kind;
        // Only a part of the message, looked up with find() below, so the rest of the wording may
        // change freely.
        const char* reason;
    };
    // The header starts at 2 + 4 + 4 + 4 = 14, which puts its key size at 30. The salt size
    // follows the header, at 14 + 32 + 2 * 43 = 132. Writing 5 at offset 2 replaces just the low
    // half of the version, so 4.2 turns into 5.2. The last case flips one bit of the verifier
    // hash, which looks the same as a wrong password and is therefore Encrypted, not Damaged.
    const std::vector<Case> cases = {
        {"unknown method", set_u16(0, 2), K::Unsupported, "unknown method"},
        {"unknown RC4 version", set_u16(2, 5), K::Unsupported, "RC4 header version 5.2"},
        {"record cut after the version", [](Bytes& d) { d.resize(6); }, K::Damaged, "FILEPASS"},
        {"record cut after the method", [](Bytes& d) { d.resize(1); }, K::Damaged, "FILEPASS"},
        {"header larger than the record", set_u32(10, 5000), K::Damaged, "does not fit"},
        {"header smaller than its fields", set_u32(10, 8), K::Damaged, "does not fit"},
        {"key of 300 bits", set_u32(14 + 16, 300), K::Damaged, "300 bits"},
        {"key of 44 bits", set_u32(14 + 16, 44), K::Damaged, "44 bits"},
        {"AES", set_u32(14 + 8, 0x660E), K::Unsupported, "other than RC4"},
        {"salt of 8 bytes", [](Bytes& d) { d.at(14 + 32 + 2 * 43) = 8; }, K::Damaged, "wrong size"},
        {"verifier changed", [](Bytes& d) { d.at(d.size() - 1) ^= 1; }, K::Encrypted,
         "encrypted (password-protected)"},
    };
    for (const Case& c : cases) {
        // Each case starts from a newly written workbook, so changes do not add up.
        auto wb = xls::XlsWorkbook::from_bytes(with_filepass(c.change));
        ASSERT_FALSE(wb) << c.name;
        EXPECT_EQ(wb.error().kind, c.kind) << c.name << ": " << wb.error().message;
        EXPECT_NE(wb.error().message.find(c.reason), std::string::npos)
            << c.name << ": " << wb.error().message;
    }
}

TEST(Encryption, SecondFilepassIsDamage) {
    WorkbookSpec b = book(8, {.method = XlsEncryption::Rc4});
    Bytes stream = testsupport::write_workbook_stream(b);
    const auto records = testsupport::list_records(stream);
    const testsupport::RecordRef filepass = records.at(1);
    // Copied out first, because vector::insert must not be given a range of the vector it inserts
    // into.
    const Bytes again(
        stream.begin() + static_cast<long>(filepass.offset),
        stream.begin() + static_cast<long>(filepass.offset + 4 + filepass.data.size()));
    // The copy goes in front of the original; as both are identical, the stream now reads BOF,
    // FILEPASS, FILEPASS and then the rest.
    stream.insert(stream.begin() + static_cast<long>(filepass.offset), again.begin(), again.end());
    auto wb =
        xls::XlsWorkbook::from_bytes(testsupport::write_compound_file({{"Workbook", stream}}));
    ASSERT_FALSE(wb);
    EXPECT_EQ(wb.error().kind, sheet::ErrorKind::Damaged) << wb.error().message;
}

std::filesystem::path encrypted_fixture(const char* name) {
    // The directory is a macro that the build has to define.
    return std::filesystem::path(DATACHECK_FIXTURES_DIR) / name;
}

// The fixtures' second sheet: 300 notes, so that their ciphered stream or package spans many
// blocks or segments.
xlstest::Grid expected_notes() {
    xlstest::Grid notes;
    // Row 1 is "n:1" with the number 7919 in its text, row 300 ends in 2375700; differing numbers
    // show up a row that is lost, repeated or out of place.
    for (int n = 1; n <= 300; ++n)
        notes.push_back({"n:" + std::to_string(n),
                         "t:第" + std::to_string(n) + "条说明：编号" + std::to_string(n * 7919)});
    return notes;
}

// tests/fixtures/README.md says how each was made and which other programs read it.
TEST(Encryption, Fixtures) {
    // In these grids "n:" marks a number, "t:" a text and an empty string a cell without a value.
    const xlstest::Grid expected = {
        {"t:ID", "", "", "t:新闻内容", "t:标注", "", "t:类别"},
        {"n:20190001", "", "", "t:甲公司(600001)今日发布公告，新产品正式上市。",
         "t:甲公司##新产品&&上市##正##600001", "", "t:产品上市"}};
    for (const char* name : {"encrypted_default_rc4_libreoffice.xls",
                             "encrypted_default_cryptoapi.xls", "encrypted_default_xor.xls"}) {
        // No password is passed in: the reader has to try the built-in one by itself.
        auto wb = xls::XlsWorkbook::open(encrypted_fixture(name));
        ASSERT_TRUE(wb) << name << ": " << wb.error().message;
        EXPECT_EQ(wb->sheet_names(), (std::vector<std::string>{"标注数据", "说明"})) << name;
        auto sheet = testsupport::read_sheet(*wb, 0);
        ASSERT_TRUE(sheet) << name << ": " << sheet.error().message;
        EXPECT_EQ(xlstest::grid(*sheet), expected) << name;
        // The second sheet lies further on in the stream, so it reads correctly only if
        // deciphering is still in step there.
        auto notes = testsupport::read_sheet(*wb, 1);
        ASSERT_TRUE(notes) << name << ": " << notes.error().message;
        EXPECT_EQ(xlstest::grid(*notes), expected_notes()) << name;
    }
    // Saved by LibreOffice with the password "datacheck".
    auto refused = xls::XlsWorkbook::open(encrypted_fixture("encrypted.xls"));
    // The counterpart to the loop above: a file from a real program whose password is not the
    // built-in one must be refused with the same kind and message as the generated workbooks.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, sheet::ErrorKind::Encrypted);
    EXPECT_EQ(refused.error().message,
              "the workbook is encrypted (password-protected) and cannot be read");
}

}  // namespace
