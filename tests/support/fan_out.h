#pragma once

// Workbooks a few kilobytes in size whose one long text is the annotation record (column E) of
// every row after the header. The check breaks off every such row, and each finding echoes the
// record: a report of rows x the text's size from a file that holds the text once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/xls_writer.h"

namespace testsupport {

// The sheet: the header row, then `rows` rows of ID 1, a news text, `record` and a title.
WorkbookSpec fan_out_table(const std::string& record, std::size_t rows);

// The same sheet as .xlsx, the record shared string 0 written as `record_xml`, the XML inside
// its <si>: "<t>...</t>", or its text in pieces (see cdata_pieces).
std::vector<std::uint8_t> fan_out_xlsx(const std::string& record_xml, std::size_t rows);

// A <t> element holding `piece` `count` times, each a CDATA section followed by a comment.
std::string cdata_pieces(std::string_view piece, std::size_t count);

}  // namespace testsupport
