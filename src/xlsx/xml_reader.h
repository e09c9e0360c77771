#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

class PartStream;

// A pull reader for the XML of one part, fed piece by piece from the inflater. It reads the
// subset that workbook parts use: elements, attributes, text, CDATA, comments and processing
// instructions, the five predefined entities and character references. A document type
// declaration is refused, so no entity can be defined, expanded or fetched.
//
// Names are local names: a prefix is dropped, so the Transitional and Strict namespaces (and
// any prefix a writer chooses) read alike. Views stay valid until the next call of next().
class XmlReader {
  public:
    enum class Token : std::uint8_t { Start, End, Text, EndOfInput };

    explicit XmlReader(PartStream& in);

    // The next token. An empty element <a/> comes as Start then End. Throws FormatError, also
    // for XML that is not well-formed: text or a second element outside the root element, no
    // root element, or a character XML does not allow anywhere in the part.
    Token next();
    // Start and End: the element's local name.
    std::string_view name() const { return name_; }
    // Start: the value of the attribute of that local name, decoded; `found` says whether the
    // element has it.
    std::string_view attribute(std::string_view local, bool* found = nullptr) const;
    // Text: the characters, entities decoded and line ends normalised to LF.
    std::string_view text();
    // Levels of open elements: 1 inside the root element.
    std::size_t depth() const { return depth_; }
    const std::string& part() const;

    // Reads through the end of the element just started (after Start), skipping its content.
    void skip_element();
    // The same without reading the content token by token, for elements that never hold one
    // of their own name (run properties, formulas): it ends at the first end tag of the name.
    void skip_simple_element();

  private:
    struct Attribute {
        std::string_view name;
        std::string_view value;
    };

    Token next_token();
    bool fill();
    void find_forbidden(const char* piece, std::size_t n);
    void refuse_forbidden_passed() const;
    std::size_t find_char(char c, std::size_t from);
    std::size_t find_text(std::string_view s, std::size_t from);
    void need_bytes(std::size_t n);
    Token read_markup();
    Token read_start_tag();
    std::size_t tag_end(std::size_t from);
    bool parse_tag(std::string_view tag);
    Token read_end_tag();
    void read_declaration(std::string_view pi);
    void outside_root(std::string_view text) const;
    [[noreturn]] void damaged(const std::string& what) const;
    [[noreturn]] void damaged_at(std::uint64_t at, const std::string& what) const;

    PartStream& in_;
    std::vector<char> buf_;
    std::size_t pos_ = 0;  // the next unread byte in buf_
    std::size_t end_ = 0;  // one past the last byte read into buf_
    bool eof_ = false;
    bool first_ = true;
    std::uint64_t consumed_ = 0;  // bytes of the part before buf_[0], for messages
    bool root_seen_ = false;
    // The first character XML does not allow, found as the bytes come in and refused once the
    // reading passes it, so that the rows before it are handed out as usual.
    std::uint64_t forbidden_at_ = UINT64_MAX;  // its offset in the part
    char32_t forbidden_ = 0;
    int forbidden_lead_ = 0;  // bytes of EF BF (U+FFFE, U+FFFF) that ended the last piece

    std::string_view name_;
    std::string_view qname_;  // of the start tag being read
    std::string_view raw_text_;
    bool text_is_cdata_ = false;
    bool pending_end_ = false;
    std::vector<Attribute> attributes_;
    std::string attribute_values_;   // decoded values, reserved so views into it stay put
    std::string text_;               // decoded text
    std::vector<std::string> open_;  // qualified names of open elements
    std::size_t depth_ = 0;
};

// Decodes entity and character references and normalises line ends (and, in an attribute,
// white space to spaces) from `raw` into `out`. Throws FormatError naming `part`.
void decode_xml_text(std::string_view raw, bool attribute, std::string& out,
                     const std::string& part);

}  // namespace xlsx
