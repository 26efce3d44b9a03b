// Workbooks made by real applications (scripts/make-fixtures), each with the rows it
// must read as.
#include <gtest/gtest.h>

#include "program/xls.h"
#include "support/cases.h"
#include "xlsx/pkg.h"

namespace xlsx::test {
namespace {

// CSV imports split the unquoted last heading at its comma.
const std::vector<std::string> kCsvHeader = {"PRG No", "Comp 1", "Comp 2", "Comp 3",   "Comp 4",
                                             "Comp 5", "Comp 6", "Pause",  "Mix time", " sec"};
const Rows kCsvRows = {kCsvHeader,
                       {"1", "10", "20", "30", "40", "50", "60", "", "15"},
                       {"2", "7", "0.5", "-3", "1000", "", "", "Pause", "30"},
                       {},
                       {"3", "x"}};

struct FixtureCase {
    const char* file;
    Rows want;
};

class Fixtures : public testing::TestWithParam<FixtureCase> {};

TEST_P(Fixtures, ReadAsExpected) {
    const FixtureCase& c = GetParam();
    std::string path = std::string(TU_FIXTURES) + "/" + c.file;
    auto rows = progs::readXls(path);
    ASSERT_TRUE(rows) << rows.error().text;
    EXPECT_EQ(rows->copy(), c.want);
}

std::string fileLabel(const FixtureCase& c) {
    return c.file;
}

const FixtureCase kFixtures[] = {
    // LibreOffice writes its formats as custom codes: "0.00" and "0%" leave the
    // stored value as it is, a code with y, m and d makes a date.
    {"libreoffice-edited.xlsx",
     {kHeader,
      {"1", "007", "  2 ", "12", "0.256", "2024-01-31", "1", "0.3", "2.5"},
      {},
      {"Müller Ω", "", "", "", "", "", "", "", "", "", "k"}}},
    {"libreoffice-csv.xlsx", kCsvRows},
    {"gnumeric-csv.xlsx", kCsvRows},
    // The hidden first sheet is read; built-in formats 2, 9 and 14 apply; a formula
    // without a stored result is a cell with a value and an empty text.
    {"openpyxl-hidden-first.xlsx",
     {kHeader,
      {"5", "1.5", "x", "", "", "", "", "Pause", "20"},
      {"", "12.00", "50%", "2024-01-31", "", "1", "-1234.5"}}},
    {"openpyxl-chart-first.xlsx", {}},
};
INSTANTIATE_TEST_SUITE_P(, Fixtures, testing::ValuesIn(kFixtures),
                         testsupport::NumberedCaseName<fileLabel>{});

}  // namespace
}  // namespace xlsx::test
