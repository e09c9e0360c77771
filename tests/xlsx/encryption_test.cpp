// Packages encrypted with Excel's built-in password read as their clear twins; any other
// password, an unknown method and a broken descriptor are refused with a reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/ooxml_encryption.h"
#include "support/xlsx_writer.h"
#include "xlsx_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::OoxmlEncryption;
using testsupport::OoxmlEncryptionOptions;
using K = sheet::ErrorKind;

// Compared in full by the wrong-password and fixture tests, and searched for in the
// changed-verifier case, so a new wording of the reader's message must be made here too.
constexpr char kRefusal[] =
    "the workbook is encrypted (password-protected): save it without a password";

// Large enough for several 4096-byte segments, its size no multiple of the AES block.
Bytes clear_package() {
    testsupport::WorkbookSpec book{.sheets = {{.name = "标注"}}};
    // Each row carries its own number and text: row 1 has 7919, row 299 has 2367781. A segment
    // decrypted wrongly or put in the wrong place would therefore show up as a differing row.
    // There is no heading row, so the sheet has exactly 300 rows.
    for (int i = 0; i < 300; ++i)
        book.sheets[0].rows.push_back(
            {i, "较长的中文新闻文本" + std::to_string(i * 7919), "甲##乙##正"});
    return testsupport::write_xlsx_table(book);
}

const Bytes& package() {
    // Built on the first call and shared by the tests after that, so every encrypted form wraps
    // the same bytes. Callers get a const reference and must copy before changing anything.
    static const Bytes zip = clear_package();
    return zip;
}

// One way of encrypting the package. The name only labels failures; options left out of `how` keep
// the defaults of OoxmlEncryptionOptions, the password among them.
struct CipherForm {
    const char* name;
    OoxmlEncryptionOptions how;
};

const std::vector<CipherForm>& cipher_forms() {
    // The pairs of hash and key size cover the ways a digest can fit a key. SHA-1 gives 20 bytes,
    // which are cut to 16 for AES-128 but fall 12 short of the 32 that AES-256 needs, hence the
    // padded form. SHA-256 is cut from 32 bytes to 24 for AES-192, and SHA-384 from 48 to 32.
    static const std::vector<CipherForm> all = {
        {"Standard AES-128", {.method = OoxmlEncryption::Standard, .key_bits = 128}},
        {"Standard AES-192", {.method = OoxmlEncryption::Standard, .key_bits = 192}},
        {"Standard AES-256", {.method = OoxmlEncryption::Standard, .key_bits = 256}},
        {"Agile SHA-512 AES-256 as Excel writes it", {}},
        {"Agile SHA-1 AES-128", {.key_bits = 128, .hash = "SHA1", .spin_count = 1000}},
        {"Agile SHA-1 AES-256 (key padded)", {.key_bits = 256, .hash = "SHA1", .spin_count = 10}},
        {"Agile SHA-256 AES-192", {.key_bits = 192, .hash = "SHA256", .spin_count = 1000}},
        {"Agile SHA-384 AES-256", {.key_bits = 256, .hash = "SHA384", .spin_count = 1}},
        {"Agile without spinning", {.hash = "SHA512", .spin_count = 1}},
    };
    return all;
}

TEST(Encryption, DefaultPasswordReadsAsTheClearPackage) {
    const xlsxtest::Grid clear = xlsxtest::read_bytes(package());
    // A package that fails to open reads as a grid of one error row. Without this check, the same
    // failure on the clear and the encrypted side would compare equal and pass.
    ASSERT_EQ(clear.size(), 300u);
    for (const CipherForm& f : cipher_forms())
        EXPECT_EQ(xlsxtest::read_bytes(testsupport::encrypt_package(package(), f.how)), clear)
            << f.name;
}

TEST(Encryption, AnotherPasswordIsRefusedAsEncrypted) {
    // Taken by value, because the password is changed below and the list is shared with the other
    // test.
    for (CipherForm f : cipher_forms()) {
        f.how.password = "datacheck";
        // Fresh for each form, so a kind left by the form before cannot satisfy the check.
        K kind{};
        EXPECT_EQ(xlsxtest::open_error(testsupport::encrypt_package(package(), f.how), &kind),
                  kRefusal)
            << f.name;
        EXPECT_EQ(kind, K::Encrypted) << f.name;
    }
}

std::string text(const Bytes& b) {
    // Copies by range rather than up to a terminator, since the binary version and flags ahead of
    // the XML hold zero bytes.
    return std::string(b.begin(), b.end());
}

// An Agile workbook with `from` in its descriptor replaced by `to`.
Bytes agile_with(const std::string& from, const std::string& to) {
    // The spin count is fixed at 10 because the cases search for spinCount="10". The other options
    // stay at their defaults, which the searches for keyBits="256" and SHA512 also rely on.
    auto s = testsupport::encrypt_package_streams(package(), {.spin_count = 10});
    std::string info = text(s.info);
    const auto at = info.find(from);
    // A search text that no longer occurs would leave the descriptor intact and the case testing
    // nothing. The cases are built before the first one is checked, so this throw ends the whole
    // test.
    if (at == std::string::npos) throw std::invalid_argument("not in the descriptor: " + from);
    // Only the first occurrence changes, even where an attribute appears in more than one element.
    // The new text may differ in length, as the stream is rebuilt from the string.
    info.replace(at, from.size(), to);
    return testsupport::write_compound_file(
        {{"EncryptionInfo", Bytes(info.begin(), info.end())}, {"EncryptedPackage", s.package}});
}

// A workbook of `method` whose streams `change` alters.
Bytes changed(OoxmlEncryption method,
              const std::function<void(testsupport::EncryptedStreams&)>& change) {
    auto s = testsupport::encrypt_package_streams(package(), {.method = method, .key_bits = 128});
    // Runs after encryption and before the container is written, so the compound file itself stays
    // well formed whatever the streams hold.
    change(s);
    std::vector<testsupport::Stream> streams;
    // Clearing `info` means leaving the stream out altogether, not writing an empty one; the "no
    // EncryptionInfo" case depends on this.
    if (!s.info.empty()) streams.push_back({"EncryptionInfo", s.info});
    streams.push_back({"EncryptedPackage", s.package});
    return testsupport::write_compound_file(streams);
}

void set_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    // Little-endian: 5000 (0x1388) becomes 88 13 00 00. An offset past the end makes at() throw
    // instead of writing outside the buffer.
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(Encryption, BrokenOrUnknownDescriptorIsRefusedWithAReason) {
    // Overwrites one 32-bit field of a Standard descriptor, counted from the start of the stream.
    // The header begins at 12, after three 4-byte fields, so the key bits lie at 12 + 16 = 28.
    const auto standard = [](std::size_t at, std::uint32_t v) {
        return changed(OoxmlEncryption::Standard,
                       [=](testsupport::EncryptedStreams& s) { set_u32(s.info, at, v); });
    };
    // Standard: version (4), flags (4), header size (4), header (key bits at 16 in it), then salt
    // size, salt, verifier, verifier hash size, verifier hash.
    const std::size_t csp = 2 * 54;  // "Microsoft Enhanced RSA and AES Cryptographic Provider"
    // `reason` is a part of the expected message, enough to show which check refused the file,
    // since many cases share the kind Damaged.
    struct Case {
        const char* name;
        Bytes file;
        K kind;
        const char* reason;
    };
    // Numbers sit just past their limits: 10000001 is one over ten million, and 99999999999
    // exceeds 4294967295. For the one-block verifier hash, 24 base64 characters give 16 bytes
    // where SHA-512 has 64; the old value moves into an attribute `x`, which keeps the XML well
    // formed. The last case expects Encrypted rather than Damaged, because a changed verifier hash
    // looks the same as a wrong password.
    const std::vector<Case> cases = {
        {"unknown version", changed(OoxmlEncryption::Agile, [](auto& s) { s.info[0] = 5; }),
         K::Unsupported, "version 5.4"},
        {"extensible encryption",
         changed(OoxmlEncryption::Standard, [](auto& s) { s.info[2] = 3; }), K::Unsupported,
         "version 4.3"},
        {"no EncryptionInfo", changed(OoxmlEncryption::Agile, [](auto& s) { s.info.clear(); }),
         K::Damaged, "lacks its EncryptionInfo"},
        {"EncryptionInfo of 3 bytes",
         changed(OoxmlEncryption::Agile, [](auto& s) { s.info.resize(3); }), K::Damaged,
         "cut short"},
        {"package states more bytes than it holds",
         changed(OoxmlEncryption::Standard, [](auto& s) { set_u32(s.package, 0, 1u << 30); }),
         K::Damaged, "states 1073741824 bytes"},
        {"package shorter than its size field",
         changed(OoxmlEncryption::Standard, [](auto& s) { s.package.resize(5); }), K::Damaged,
         "shorter than its size field"},
        {"package changed", changed(OoxmlEncryption::Agile, [](auto& s) { s.package[100] ^= 1; }),
         K::Damaged, "integrity check"},
        {"spin count past ten million", agile_with("spinCount=\"10\"", "spinCount=\"10000001\""),
         K::Damaged, "spin count 10000001"},
        {"spin count past 32 bits", agile_with("spinCount=\"10\"", "spinCount=\"99999999999\""),
         K::Damaged, "not a whole number"},
        {"spin count missing", agile_with("spinCount=\"10\"", ""), K::Damaged, "no spinCount"},
        {"key of 100 bits", agile_with("keyBits=\"256\"", "keyBits=\"100\""), K::Damaged,
         "key of 100 bits"},
        {"hash size wrong", agile_with("hashSize=\"64\"", "hashSize=\"20\""), K::Damaged,
         "hash size"},
        {"block size wrong", agile_with("blockSize=\"16\"", "blockSize=\"4096\""), K::Damaged,
         "block size"},
        {"MD5", agile_with("hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"MD5\""), K::Unsupported,
         "MD5"},
        {"DES", agile_with("cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"DES\""), K::Unsupported,
         "DES"},
        {"salt size wrong", agile_with("saltSize=\"16\"", "saltSize=\"15\""), K::Damaged, "salt"},
        {"salt not base64", agile_with("saltValue=\"", "saltValue=\"*"), K::Damaged, "base64"},
        {"descriptor cut in half",
         changed(OoxmlEncryption::Agile, [](auto& s) { s.info.resize(s.info.size() / 2); }),
         K::Damaged, "EncryptionInfo"},
        {"no password key",
         agile_with("keyEncryptor/password\"><p:encryptedKey",
                    "keyEncryptor/certificate\"><p:encryptedKey"),
         K::Unsupported, "certificate"},
        {"no keyData", agile_with("<keyData ", "<keyDatum "), K::Damaged, "no keyData"},
        {"another root", agile_with("<encryption ", "<decryption "), K::Damaged, "root"},
        {"verifier hash of one block",
         agile_with("encryptedVerifierHashValue=\"",
                    "encryptedVerifierHashValue=\"AAAAAAAAAAAAAAAAAAAAAA==\" x=\""),
         K::Damaged, "encryptedVerifierHashValue"},
        {"Standard header larger than the stream", standard(8, 5000), K::Damaged, "does not fit"},
        {"Standard key bits wrong", standard(12 + 16, 192), K::Damaged, "192 bits for AES-128"},
        {"Standard RC4", standard(12 + 8, 0x6801), K::Unsupported, "other than AES"},
        {"Standard salt size wrong", standard(12 + 32 + csp + 2, 8), K::Damaged, "wrong size"},
        {"Standard verifier changed",
         changed(OoxmlEncryption::Standard, [](auto& s) { s.info.back() ^= 1; }), K::Encrypted,
         kRefusal},
    };
    for (const Case& c : cases) {
        K kind{};
        const std::string error = xlsxtest::open_error(c.file, &kind);
        EXPECT_EQ(kind, c.kind) << c.name << ": " << error;
        // A substring search, so the text around the reason may change freely. The full message is
        // printed on failure.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

std::filesystem::path encrypted_fixture(const char* name) {
    return std::filesystem::path(DATACHECK_FIXTURES_DIR) / name;
}

// The fixtures' second sheet: 300 notes, so that their ciphered stream or package spans many
// blocks or segments.
xlsxtest::Grid expected_notes() {
    xlsxtest::Grid notes;
    // Counts from 1, unlike the generated package: the last row is n:300 with the number 2375700.
    for (int n = 1; n <= 300; ++n)
        notes.push_back({"n:" + std::to_string(n),
                         "t:第" + std::to_string(n) + "条说明：编号" + std::to_string(n * 7919)});
    return notes;
}

// tests/fixtures/README.md says how each was made and which other programs read it.
TEST(Encryption, Fixtures) {
    const xlsxtest::Grid expected = {
        {"t:ID", "", "", "t:新闻内容", "t:标注", "", "t:类别"},
        {"n:20190001", "", "", "t:甲公司(600001)今日发布公告，新产品正式上市。",
         "t:甲公司##新产品&&上市##正##600001", "", "t:产品上市"}};
    for (const char* name : {"encrypted_default_standard.xlsx", "encrypted_default_agile.xlsx",
                             "encrypted_default_agile_sha1.xlsx"}) {
        auto wb = xlsx::XlsxWorkbook::open(encrypted_fixture(name));
        // Stops the test here, since the lines below dereference the workbook.
        ASSERT_TRUE(wb) << name << ": " << wb.error().message;
        EXPECT_EQ((*wb)->sheet_names(), (std::vector<std::string>{"标注数据", "说明"})) << name;
        EXPECT_EQ(xlsxtest::read_grid(**wb), expected) << name;
        EXPECT_EQ(xlsxtest::read_grid(**wb, 1), expected_notes()) << name;
    }
    // Unlike the three above, this fixture must not open: its refusal has to match the one for
    // generated files in both kind and wording.
    auto refused = xlsx::XlsxWorkbook::open(encrypted_fixture("encrypted_agile.xlsx"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, K::Encrypted);
    EXPECT_EQ(refused.error().message, kRefusal);
}

}  // namespace
