#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "checking/full_check.h"

namespace reports_test {

// A fresh directory per test, removed afterwards.
class TempDir : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() /
               ("datacheck-reports-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

inline std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A check result as the full check gives it, with the five headings and the 87 titles.
inline checking::CheckResult sample_result() {
    checking::CheckResult r;
    r.dataInform = {"表格:\t['Sheet1', '说明']", "目标表格:\tSheet1"};
    r.errorList1 = {"标注格式错误:"};
    r.errorList2 = {"公司名错误:"};
    r.errorList3 = {"标注内容错误:"};
    r.errorList4 = {"股票代码错误:"};
    r.errorList5 = {"未知错误:"};
    r.detailList = checking::make_detail_table().entries;
    return r;
}

}  // namespace reports_test
