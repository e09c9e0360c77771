#include "checking/findings.h"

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

}  // namespace checking
