// make_fuzz_seeds DIR: small workbooks covering the readers' record, part and container forms.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/ooxml_encryption.h"
#include "support/xls_writer.h"
#include "support/xlsx_writer.h"

using testsupport::CellSpec;
using testsupport::WorkbookSpec;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::vector<std::vector<CellSpec>> rows = {
        {"ID", "新闻", "标注", CellSpec::make_blank(), CellSpec::make_blank(), 1.5},
        {600001, "甲公司 (600001) 新产品 上市", "甲公司##新产品&&上市##正##600001", true,
         CellSpec::make_error(testsupport::kErrNA), CellSpec::make_formula_text("公式")},
        {-3, CellSpec::make_formula_number(2.5), CellSpec::make_formula_boolean(false),
         CellSpec::make_formula_error(7), CellSpec::make_formula_empty_text(), "𠀀 tab\tend"},
    };
    auto write = [&](const std::string& name, WorkbookSpec book) {
        if (book.sheets.empty())
            book.sheets = {{.name = "Sheet1", .rows = rows},
                           {.name = "图表", .kind = testsupport::SheetKind::Chart}};
        const auto bytes = testsupport::write_workbook(book);
        std::ofstream(dir / (name + ".xls"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    write("biff8", {});
    write("biff8_split", {.max_record_data = 24, .rich_text_runs = 2, .phonetic = true});
    write("biff8_label_number",
          {.text = testsupport::TextRecord::Label, .number = testsupport::NumberRecord::Number});
    write("biff8_rstring_v4", {.text = testsupport::TextRecord::RString, .cfb_version = 4});
    write("biff8_shuffled", {.shuffle_directory = true});
    write("biff5_936", {.biff = 5,
                        .codepage = 936,
                        .sheets = {{.name = "标注", .rows = {{"甲公司##上市##正", 2, true}}}}});
    write("biff5_1252", {.biff = 5,
                         .codepage = 1252,
                         .sheets = {{.name = "Feuille", .rows = {{"caf\xC3\xA9", 1}}}}});
    WorkbookSpec big{.sheets = {{.name = "S"}}};
    for (int i = 0; i < 200; ++i)
        big.sheets[0].rows.push_back({i, "较长的中文新闻文本" + std::to_string(i), "x##y"});
    write("biff8_regular_stream", big);
    // Encrypted with the default password, one seed a form.
    using testsupport::XlsEncryption;
    write("biff8_rc4", {.encryption = {.method = XlsEncryption::Rc4}});
    write("biff8_rc4_cryptoapi_40",
          {.encryption = {
               .method = XlsEncryption::Rc4CryptoApi, .key_bits = 40, .cryptoapi_major = 2}});
    write("biff8_xor", {.encryption = {.method = XlsEncryption::Xor}});
    write("biff5_xor", {.biff = 5,
                        .codepage = 936,
                        .sheets = {{.name = "标注", .rows = {{"甲公司##上市##正", 2, true}}}},
                        .encryption = {.method = XlsEncryption::Xor}});

    // Zipped XML: stored parts, so that the fuzzer's changes reach the XML unpacked.
    auto write_xlsx = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / (name + ".xlsx"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    WorkbookSpec table{.sheets = {{.name = "Sheet1", .rows = rows},
                                  {.name = "图表", .kind = testsupport::SheetKind::Chart}}};
    write_xlsx("xlsx_table", testsupport::write_xlsx_table(table, {.deflate = false}));
    write_xlsx("xlsx_table_deflated", testsupport::write_xlsx_table(table));
    write_xlsx("xlsx_edges",
               testsupport::write_xlsx(
                   {.sheets = {{.name = "S",
                                .rows = R"(<row r="2" spans="1:3"><c r="B2" t="inlineStr"><is><r>)"
                                        R"(<t xml:space="preserve"> a_x000D_</t></r><rPh><t>x</t>)"
                                        R"(</rPh></is></c><c t="d"><v>2020-01-01T06:00:00</v></c>)"
                                        R"(<c t="e"><v>#N/A</v></c></row><row><c t="s"><v>0</v>)"
                                        R"(</c><c><v>1.5E-3</v></c><c t="b"><v>1</v></c></row>)"},
                               {.name = "D", .kind = testsupport::XlsxSheetKind::Dialog}},
                    .shared_strings = {"<r><t>&lt;甲&#x4E59;</t></r><r><t><![CDATA[&]]></t></r>"},
                    .strict = true,
                    .absolute_targets = true,
                    .date1904 = true,
                    .deflate = false}));
    // Encrypted packages of stored parts. The fuzz build spins key derivations at most 16 times,
    // so these spin 16 times: Standard's fixed 50,000 is met only there.
    using testsupport::OoxmlEncryption;
    const auto stored = testsupport::write_xlsx_table(table, {.deflate = false});
    write_xlsx(
        "xlsx_standard_fuzz_spins",
        testsupport::encrypt_package(
            stored, {.method = OoxmlEncryption::Standard, .key_bits = 128, .spin_count = 16}));
    write_xlsx("xlsx_agile_sha512", testsupport::encrypt_package(stored, {.spin_count = 16}));
    write_xlsx("xlsx_agile_sha1", testsupport::encrypt_package(
                                      stored, {.key_bits = 128, .hash = "SHA1", .spin_count = 16}));
    return 0;
}
