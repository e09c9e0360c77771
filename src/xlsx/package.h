#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zip_archive.h"

namespace xlsx {

// One relationship of a part: what the target is (the last segment of the type, the same in
// the Transitional and Strict namespaces: "worksheet", "sharedStrings", ...) and the part name
// it resolves to inside the archive.
struct Relationship {
    std::string id;
    std::string kind;
    std::string target;  // resolved part name without leading '/'; empty for external targets
};

// The relationships of `part` (from its .rels part beside it); none when that part is absent.
std::vector<Relationship> read_relationships(const ZipArchive& zip, std::string_view part);

// A relationship target resolved against the folder of its source part: relative ("worksheets/
// sheet1.xml", "../xl/x.xml") or absolute from the package root ("/xl/worksheets/sheet1.xml"),
// percent-escapes decoded.
std::string resolve_target(std::string_view source_part, std::string_view target);

// The sheets of the workbook part in workbook order, with their relationship ids.
struct ListedSheet {
    std::string name;
    std::string rel_id;
};

struct WorkbookPart {
    std::vector<ListedSheet> sheets;
    bool date1904 = false;
};

WorkbookPart read_workbook_part(const ZipEntry& entry);

}  // namespace xlsx
