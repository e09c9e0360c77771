// make_fan_out DIR: writes the workbooks whose one long text is the record of every row, for
// measuring the check's peak memory on them (/usr/bin/time -v datacheck-cli check ...):
//   fan_out_8mib.xlsx     one 8 MiB shared string, 300 rows
//   fan_out_cdata.xlsx    the same 8 MiB in 4 KiB CDATA sections, each followed by a comment
//   fan_out_bound.xls     65,535 characters (the most a cell holds), 3,000 rows
//   fan_out_bound.xlsx    the same as .xlsx
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fan_out.h"
#include "support/xls_writer.h"
#include "support/xlsx_writer.h"

namespace {

void write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fan_out DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::string eight_mib(std::size_t{8} << 20, 'a');
    write(dir / "fan_out_8mib.xlsx", testsupport::fan_out_xlsx("<t>" + eight_mib + "</t>", 300));
    write(dir / "fan_out_cdata.xlsx",
          testsupport::fan_out_xlsx(testsupport::cdata_pieces(std::string(4096, 'a'), 2048), 300));
    std::string bound;
    for (int k = 0; k < 65535; ++k) bound += "标";
    const testsupport::WorkbookSpec table = testsupport::fan_out_table(bound, 3000);
    write(dir / "fan_out_bound.xls", testsupport::write_workbook(table));
    write(dir / "fan_out_bound.xlsx", testsupport::write_xlsx_table(table));
    return 0;
}
