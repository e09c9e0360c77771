#include "checking/findings.h"

#include <algorithm>
#include <type_traits>

namespace checking {

Mark mark_of(std::string_view mark) {
    if (mark == "正") return Mark::positive;
    if (mark == "中") return Mark::neutral;
    if (mark == "负") return Mark::negative;
    return Mark::abnormal;
}

std::uint64_t& MarkCounts::operator[](Mark mark) {
    switch (mark) {
        case Mark::positive:
            return positive;
        case Mark::neutral:
            return neutral;
        case Mark::negative:
            return negative;
        case Mark::abnormal:
            break;
    }
    return abnormal;
}

MarkCounts& MarkCounts::operator+=(const MarkCounts& other) {
    positive += other.positive;
    neutral += other.neutral;
    negative += other.negative;
    abnormal += other.abnormal;
    return *this;
}

FindingKind kind_of(const Finding& finding) {
    return std::visit(
        [](const auto& what) {
            using T = std::decay_t<decltype(what)>;
            if constexpr (std::is_same_v<T, FormatError>) return FindingKind::format;
            if constexpr (std::is_same_v<T, CompanyMissing>) return FindingKind::company;
            if constexpr (std::is_same_v<T, WordsMissing>) return FindingKind::entity;
            if constexpr (std::is_same_v<T, StockCodeFault>) return FindingKind::stock;
            if constexpr (std::is_same_v<T, BrokenOff>) return FindingKind::unknown;
            return FindingKind::mark;  // AbnormalMark, MarkedRow
        },
        finding.what);
}

const std::array<ListInfo, kListKinds>& list_table() {
    static constexpr FindingKind kFormat[] = {FindingKind::format};
    static constexpr FindingKind kCompany[] = {FindingKind::company};
    static constexpr FindingKind kEntity[] = {FindingKind::entity, FindingKind::mark};
    static constexpr FindingKind kStock[] = {FindingKind::stock};
    static constexpr FindingKind kUnknown[] = {FindingKind::unknown};
    static constexpr std::array<ListInfo, kListKinds> kTable = {{
        {ListKind::format, "标注格式错误:", "format", "标注格式", kFormat},
        {ListKind::company, "公司名错误:", "company", "公司名称", kCompany},
        {ListKind::entity, "标注内容错误:", "entity", "标注实体", kEntity},
        {ListKind::stock, "股票代码错误:", "stock", "股票代码", kStock},
        {ListKind::unknown, "未知错误:", "unknown", "未知错误", kUnknown},
    }};
    static_assert(
        [] {
            for (std::size_t i = 0; i < kListKinds; ++i)
                if (index(kTable[i].kind) != i) return false;
            return true;
        }(),
        "the table is indexed by ListKind");
    return kTable;
}

ListKind list_of(FindingKind kind) {
    for (const ListInfo& list : list_table())
        if (std::ranges::find(list.takes, kind) != list.takes.end()) return list.kind;
    return ListKind::unknown;  // not reached: every kind has its list
}

}  // namespace checking
