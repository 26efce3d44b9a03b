// LibreOffice reads what writeXls writes: every text comes back exactly, as text; and
// it opens no cell of the journal as a formula.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "program/xls.h"
#include "records/journal.h"
#include "xlsx/pkg.h"
#include "xlsx/zip.h"

namespace xlsx::test {
namespace {

TEST(LibreOffice, ReadsOurWorkbookTextsExactly) {
    // The shell lookup gives a nonzero status when the program is absent, and the test is then
    // skipped, not failed.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice not on PATH";
    TempDir dir;
    // Most of these texts look like numbers, dates, formulas or escapes. If a cell were not stored
    // as text, "007" could come back as 7 and "=1+1" as 2.
    std::vector<std::vector<std::string>> rows = {
        {"007", "+1", " 2 ", "Müller Ω", "1e5", "0.30000000000000004", "=1+1", "", "15"},
        {"1", "-0", "12,5", "TRUE", "1/2", "€ 5", "日本語", "Pause", "2024-01-31"},
        {"  ", "a  b", "x&y<z>", "_x0041_", "#N/A", "$1", "50%", "", ""},
    };
    std::string path = dir.file("progs.xlsx");
    ASSERT_TRUE(progs::writeXls(path, rows));
    // A profile inside the temporary folder keeps the run apart from the user's own. Code 9 makes
    // the tab the separator, so "12,5" stays one field.
    std::string cmd =
        "soffice -env:UserInstallation=file://" + dir.file("profile") +
        " --headless --convert-to 'csv:Text - txt - csv (StarCalc):9,34,76' --outdir '" +
        u8(dir.path()) + "' '" + path + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::istringstream csv(readFile(dir.file("progs.csv")));

    std::vector<std::vector<std::string>> want = {kHeader};
    want.insert(want.end(), rows.begin(), rows.end());
    std::vector<std::vector<std::string>> got;
    for (std::string line; std::getline(csv, line);) {
        std::vector<std::string> fields;
        size_t at = 0;
        // Two tabs make three fields: the loop takes those before a tab, and the line after it
        // takes the last, even when empty.
        for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
            fields.push_back(line.substr(at, tab - at));
        }
        fields.push_back(line.substr(at));
        got.push_back(fields);
    }
    // The export gives every row as many fields as the widest one.
    for (auto& r : want) r.resize(9);
    EXPECT_EQ(got, want);
}

// The journal opened by LibreOffice: what a spreadsheet would take for a formula stays
// a text (the apostrophe before it), and the journal reads each value back as given.
TEST(LibreOffice, OpensNoJournalCellAsAFormula) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice not on PATH";
    TempDir dir;
    progs::JournalEntry e;
    e.time = "2026-12-17T00:40:05Z";
    e.port = "=1+1";
    e.action = "upload";
    e.workbook = "@SUM(1+1)";
    e.error = "+1";
    e.reason = "=HYPERLINK(\"http://x\",\"y\")";
    e.field = "\tComp 1";
    e.before = "-5";
    e.after = "=cmd|' /C calc'!A0";
    const std::string path = dir.file("journal.csv");
    ASSERT_TRUE(progs::appendJournal(path, {e}));
    std::string cmd = "soffice -env:UserInstallation=file://" + dir.file("profile") +
                      " --headless --infilter=CSV:44,34,76,1 --convert-to xlsx --outdir '" +
                      u8(dir.path()) + "' '" + path + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    auto zip = ZipReader::open(readFile(dir.file("journal.xlsx")));
    ASSERT_TRUE(zip) << zip.error().text;
    const ZipEntry* sheet = zip->find("xl/worksheets/sheet1.xml");
    ASSERT_NE(sheet, nullptr);
    auto xml = zip->readAll(*sheet, 1 << 20);
    ASSERT_TRUE(xml) << xml.error().text;
    EXPECT_EQ(xml->find("<f"), std::string::npos) << *xml;
    EXPECT_NE(xml->find("<c "), std::string::npos) << "the sheet has its cells\n" << *xml;

    auto lines = progs::readJournal(path);
    ASSERT_TRUE(lines) << lines.error().text;
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ(lines->front().entry, e);
}

// A backup's device and time stay in the workbook when LibreOffice saves it again, as
// after an edit there.
TEST(LibreOffice, KeepsTheOriginOfABackup) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice not on PATH";
    TempDir dir;
    const progs::Origin origin{"A50285BI", "2027-01-02 12:24:50"};
    std::string path = dir.file("backup.xlsx");
    ASSERT_TRUE(
        progs::writeXls(path, {{"1", "10", "20", "30", "40", "50", "60", "", "15"}}, origin));
    std::filesystem::create_directories(pathOf(dir.file("saved")));
    std::string cmd = "soffice -env:UserInstallation=file://" + dir.file("profile") +
                      " --headless --convert-to 'xlsx:Calc MS Excel 2007 XML' --outdir '" +
                      dir.file("saved") + "' '" + path + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string saved = dir.file("saved/backup.xlsx");
    ASSERT_NE(readFile(saved), readFile(path)) << "LibreOffice wrote a package of its own";
    auto book = progs::readBook(saved);
    ASSERT_TRUE(book) << book.error().text;
    EXPECT_EQ(book->origin, origin);
    EXPECT_EQ(book->rows.size(), 2u);
}

}  // namespace
}  // namespace xlsx::test
