/*
 * Gives the Chinese wording for each kind of failure to read a workbook. The results are views of
 * string literals, so they stay valid for the whole run.
 */
#include "reports/unreadable_reason.h"

namespace reports {

std::string_view unreadable_reason(sheet::ErrorKind kind) {
    // There is no default case, so compilers that check enum switches can point out a kind added
    // without wording.
    switch (kind) {
        case sheet::ErrorKind::NotFound:
            return "文件未找到";
        case sheet::ErrorKind::NotRegularFile:
            return "它不是一个文件（而是文件夹或设备）";
        case sheet::ErrorKind::Unreadable:
            return "系统不允许读取它（没有权限，或读取时出错）";
        case sheet::ErrorKind::OtherFormat:
            return "它是另一种格式的文件，却以这个名字保存";
        case sheet::ErrorKind::Encrypted:
            return "它已加密（有密码保护），请在电子表格程序中去掉密码后再保存";
        case sheet::ErrorKind::Unsupported:
            return "它是不支持的格式版本";
        case sheet::ErrorKind::Damaged:
            return "文件已损坏";
        case sheet::ErrorKind::TooLarge:
            return "文件太大，无法读入内存";
        case sheet::ErrorKind::NoSuchSheet:
            return "工作簿中没有要检查的工作表";
    }
    // Reached by a value that no case names.
    return "无法读取";
}

}  // namespace reports
