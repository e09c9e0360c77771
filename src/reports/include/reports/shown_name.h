#pragma once

#include <filesystem>
#include <string>

// A file's name where one of its bytes could break a line or a column of what shows it (the
// many-workbook summary table, a report's failure line) or is not text at all.
namespace reports {

// The name with every byte of a control character (U+0000 to U+001F, U+007F to U+009F), of the
// line and paragraph separators U+2028 and U+2029, and every byte that is not part of UTF-8
// written as "%HH" (the byte in upper-case hexadecimal); every other byte as it is. Two names
// that differ only in such bytes stay apart.
std::string shown_name(const std::filesystem::path& name);

// The same with "%" itself written "%25", so that the name's bytes can be told back exactly
// (a URL's percent-decoding gives them): where a program must find the file again.
std::string escaped_name(const std::filesystem::path& name);

}  // namespace reports
