// The XML reader's tags, read whole or cut anywhere by the end of the reader's first piece of
// the part (256 KiB): the same tokens, attributes and refusals wherever the cut falls.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "part_stream.h"
#include "sheet/format_error.h"
#include "xml_reader.h"
#include "zip_archive.h"

namespace {

// Feeds small XML samples through PartStream and XmlReader and compares the tokens, flattened into
// one string, with the expected text. Each sample is read first in a short part, then behind a
// long comment that pushes it up against the 256 KiB mark. Errors go into the same string, so the
// tokens delivered before a failure are compared too. This constant must equal the reader's first
// piece, or the cuts miss the edge and the test passes without trying them.
constexpr std::size_t kPiece = std::size_t{256} << 10;

// The tokens of a stored part, one line each: elements with the attributes asked for.
std::string tokens(const std::string& xml) {
    // Size and CRC are taken from the same bytes the entry points at, so xml has to outlive the
    // reader.
    const xlsx::ZipEntry entry{
        .name = "x.xml",
        .crc32 = static_cast<std::uint32_t>(
            crc32_z(0, reinterpret_cast<const Bytef*>(xml.data()), xml.size())),
        .size = xml.size(),
        .data = {reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()}};
    std::string out;
    try {
        xlsx::PartStream part(entry);
        xlsx::XmlReader reader(part);
        using Token = xlsx::XmlReader::Token;
        for (auto t = reader.next(); t != Token::EndOfInput; t = reader.next()) {
            // The skip consumes the end tag as well, so no End token follows and the closed form
            // is written here by hand.
            if (t == Token::Start && reader.name() == "rPr") {
                reader.skip_simple_element();
                out += "<rPr/>";
            } else if (t == Token::Start) {
                out += "<" + std::string(reader.name());
                // Only r and t are looked up, in this order, so s="0" never shows. Malformed
                // attributes must already fail in next(), since their expected text has no "<c"
                // before the error.
                for (const char* a : {"r", "t"}) {
                    bool found = false;
                    const std::string_view v = reader.attribute(a, &found);
                    if (found) out += " " + std::string(a) + "=" + std::string(v);
                }
                out += ">";
            } else if (t == Token::End) {
                out += "</" + std::string(reader.name()) + ">";
            } else if (reader.depth() > 0) {
                out += std::string(reader.text());
            }
        }
    } catch (const sheet::FormatError& e) {
        // The offset changes with the padding, so it is dropped to let one expected string serve
        // every cut.
        const std::string what = e.what();
        out += "error: " + what.substr(what.find(": ") + 2);  // without the offset
    }
    return out;
}

TEST(XmlReader, TagsWholeAndCutAtEveryPoint) {
    struct Case {
        const char* xml;
        const char* want;
    };
    const Case cases[] = {
        {R"(<c r="A1" s="0" t="s"><v>7</v></c>)", "<c r=A1 t=s><v>7</v></c>"},
        {R"(<c r='A1' t='s'/>)", "<c r=A1 t=s></c>"},
        {R"(<c r="A1" />)", "<c r=A1></c>"},
        {R"(<c/>)", "<c></c>"},
        {R"(<x:c x:r="B2"></x:c >)", "<c r=B2></c>"},
        {"<c\n r=\"A1\"\tt=\"s\"\r\n></c>", "<c r=A1 t=s></c>"},
        {R"(<c r="A1"t="s"></c>)", "<c r=A1 t=s></c>"},
        {R"(<c r="a&amp;b&#65;"></c>)", "<c r=a&bA></c>"},
        {R"(<c r="a>b" t="s"></c>)", "<c r=a>b t=s></c>"},
        {"<c r=\"x\ty\"></c>", "<c r=x y></c>"},
        {R"(<c r="1/"/>)", "<c r=1/></c>"},
        {R"(<c/d></c/d>)", "<c/d></c/d>"},
        {R"(<r><rPr><sz val="1"/><rPrX/><x>/</x></rPr ><t>a</t></r>)", "<r><rPr/><t>a</t></r>"},
        {R"(<r><rPr/><t>b</t></r>)", "<r><rPr/><t>b</t></r>"},
        {R"(<r><rPr><b/></r>)", "<r>error: the part ends inside <rPr>"},
        {R"(<c r></c>)", "error: attribute r of <c> has no value"},
        {R"(<c r=A1></c>)", "error: attribute r of <c> is not quoted"},
        {R"(< c></c>)", "error: a tag without a name"},
        {R"(<c></d>)", "<c>error: </d> closes <c>"},
        {R"(<c r="A1></c>)", "error: a tag never closes"},
    };
    for (const Case& c : cases) {
        const std::string body = c.xml;
        const std::string head = "<root><!--";
        std::string want = "<root>" + std::string(c.want);
        // An expected error ends the reading before the root's end tag is reached.
        if (want.find("error: ") == std::string::npos) want += "</root>";
        EXPECT_EQ(tokens("<root>" + body + "</root>"), want) << c.xml;
        // The body starting up to its length before the end of the first piece, and just after.
        for (std::size_t before = 0; before <= body.size() + 1; ++before) {
            // Body starts exactly at this offset: 10 bytes of head, at - 13 of filler, 3 of "-->".
            // With before = 2, the first piece of the <c/> case ends after "<c".
            const std::size_t at = kPiece - before;
            const std::string xml =
                head + std::string(at - head.size() - 3, 'a') + "-->" + body + "</root>";
            EXPECT_EQ(tokens(xml), want) << c.xml << " cut " << before << " bytes in";
        }
    }
}

}  // namespace
