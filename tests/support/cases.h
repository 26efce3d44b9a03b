// Table-driven tests as one GoogleTest case per row, so that `ctest -R` picks a single
// row and a failure names it. A row type has a `name` member; gtest accepts only
// letters, digits and '_' in a case name, so everything else becomes '_'.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string caseIdentifier(std::string_view name) {
    std::string id;
    for (unsigned char ch : name) {
        if (std::isalnum(ch)) {
            id += static_cast<char>(ch);
        } else if (!id.empty() && id.back() != '_') {
            id += '_';
        }
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    return id.empty() ? "unnamed" : id;
}

// The name generator for INSTANTIATE_TEST_SUITE_P: the row's `name`.
struct CaseName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return caseIdentifier(info.param.name);
    }
};

// For rows that are best named by their input (a command line, an instance id): the
// row's number, then its label(row), since two inputs may map to the same identifier.
template <auto label>
struct NumberedCaseName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        return std::to_string(info.index) + "_" + caseIdentifier(label(info.param));
    }
};

}  // namespace testsupport
