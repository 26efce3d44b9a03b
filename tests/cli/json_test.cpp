// The JSON form of `talven-cli dump`; the counts of talven-cli's reports; the report's page
// and the notice, made from journal lines given here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "cli/cli.h"
#include "cli/texts.h"
#include "jobs/check.h"
#include "jobs/texts.h"
#include "support/cases.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A case gives the rows to print and the complete JSON expected for them; the test compares it
// whole, so a stray space or line feed fails too.
struct JsonCase {
    const char* name;
    Rows rows;
    std::string want;
};

class DumpJson : public testing::TestWithParam<JsonCase> {};

TEST_P(DumpJson, Escaping) {
    const JsonCase& c = GetParam();
    std::string got;
    // The writer hands its text to a callback in pieces. Joining them first keeps the test
    // independent of where one piece ends and the next begins.
    cli::jsonRows(xlsx::RowTable::of(c.rows), [&](const std::string& piece) { got += piece; });
    EXPECT_EQ(got, c.want);
}

// The control-character input is built with its length, 3, since a plain literal would end at its
// leading NUL. Expectations that contain JSON escapes are mostly raw strings, so the backslash
// shown is the one printed. The DEL case needs an ordinary literal, because there the byte itself
// must come out and not the four characters of its escape.
const JsonCase kJson[] = {
    {"no rows", {}, "[]"},
    {"empty row and empty cell", {{}, {""}}, "[[],[\"\"]]"},
    {"quote and backslash", {{"a\"b", "C:\\x"}}, R"([["a\"b","C:\\x"]])"},
    {"named control characters", {{"\b\f\n\r\t"}}, R"([["\b\f\n\r\t"]])"},
    {"other control characters", {{std::string("\0\x01\x1f", 3)}}, R"([["\u0000\u0001\u001f"]])"},
    {"DEL and UTF-8 pass through", {{"\x7f", "Пауза", "€"}}, "[[\"\x7f\",\"Пауза\",\"€\"]]"},
    {"several rows", {{"PRG No", "Comp 1"}, {"1", "100"}}, R"([["PRG No","Comp 1"],["1","100"]])"},
};
INSTANTIATE_TEST_SUITE_P(, DumpJson, testing::ValuesIn(kJson), testsupport::CaseName{});

// A count of one takes the singular, in every sentence that counts.
TEST(Counts, OneIsSingular) {
    progs::WorkbookCheck one;
    progs::CheckedRow row;
    row.row = 1;
    row.request = "P,1,1,2,3,4,5,6,0,abc";
    row.warnings = {"w"};
    one.rows.push_back(row);
    // The totals are set by hand beside the row, as nothing here derives them from it. The
    // expected summary reads them back as "1 to store" and "1 warning".
    one.stores = one.warnings = 1;
    // Only the end of the check's text is compared, from the last "1 to" on, so the row's own
    // wording may change freely. If that phrase were gone, rfind would return npos and substr
    // would throw, which fails the test. The read-back sentence shows its singular by the wording,
    // without a digit.
    const std::pair<std::string, std::string> cases[] = {
        {cli::text::journalHolds("/j.csv", 1), "/j.csv: 1 line, the chain holds"},
        {cli::text::journalHolds("/j.csv", 2), "/j.csv: 2 lines, the chain holds"},
        {cli::checkText(one).substr(cli::checkText(one).rfind("1 to")),
         "1 to store, 0 skipped, 1 warning\n"},
        {progs::text::readBackFailed(1, "Read line timeout"),
         "The program was stored, but reading it back failed: Read line timeout"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// The report's entry of an upload names the person behind the login where this
// computer knows it (a line of another computer names an account of that one), and the
// workbook's digest in short with the whole where the pointer rests.
TEST(Report, UploadNamesThePersonAndTheWorkbooksDigest) {
    // The lines differ only in number, computer and outcome. Time, login, device and digest are
    // the same, so the entries expected below come from the computer and from a begun line being
    // paired with its end.
    auto line = [](size_t n, std::string computer, std::string outcome) {
        progs::JournalLine l{.line = n, .entry = {}};
        l.entry.time = "2027-01-05T08:00:00Z";
        l.entry.user = "anna";
        l.entry.computer = std::move(computer);
        l.entry.device = "TU0001";
        l.entry.action = "upload";
        l.entry.workbook = "/w/2027-01-05.xlsx";
        l.entry.workbookSha256 = std::string(64, 'a');
        l.entry.outcome = std::move(outcome);
        l.entry.stored = "1";
        return l;
    };
    cli::ReportInput in{
        "/h/journal.csv",
        {line(2, "QA-7", "begun"), line(3, "QA-7", "done"), line(4, "QA-8", "done")},
        progs::JournalChain{.lines = 3, .broken = {}, .headLine = {}},
        std::nullopt,
        std::nullopt,
        "2027-01-05T09:00:00Z",
        "1.0"};
    in.computer = "QA-7";
    size_t asked = 0;
    // The callback counts its calls through a reference, so `asked` must outlive the call to
    // reportHtml and is read only after it.
    in.personName = [&](std::string_view login) {
        ++asked;
        return login == "anna" ? std::string("Anna Berg") : std::string();
    };
    const std::string html = cli::reportHtml(in);
    auto count = [&](const std::string& part) {
        size_t n = 0;
        for (size_t at = html.find(part); at != std::string::npos; at = html.find(part, at + 1))
            ++n;
        return n;
    };
    // The class attribute is left open in the pattern, so an entry with further class names after
    // "upload" is counted as well. Three lines make two entries: 2 with 3, and 4 alone.
    EXPECT_EQ(count("<div class=\"upload"), 2u) << "the begun line and its end are one";
    // The pattern runs from the person on to the computer, which ties the name to the right entry;
    // two separate searches would also pass with the names swapped.
    EXPECT_EQ(count("<dt>Who</dt><dd>Anna Berg (anna)</dd><dt>Computer</dt><dd>QA-7</dd>"), 1u)
        << html;
    EXPECT_EQ(count("<dt>Who</dt><dd>anna</dd><dt>Computer</dt><dd>QA-8</dd>"), 1u) << html;
    EXPECT_EQ(asked, 1u) << "asked once a login";
    // The visible part is the first 12 of the digest's 64 characters. Both entries carry the same
    // digest, hence two matches.
    EXPECT_EQ(count("<span title=\"" + std::string(64, 'a') + "\">aaaaaaaaaaaa&hellip;</span>"),
              2u);
}

// A field reaches the page as text: markup as entities, control characters, bytes that
// are no UTF-8 and the marks that reverse a text's direction as visible escapes.
struct EscapeCase {
    const char* name;
    std::string field, html;
};
class ReportEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(ReportEscapes, AFieldAsText) {
    progs::JournalLine l{.line = 2, .entry = {}};
    l.entry.time = "2027-01-05T08:00:00Z";
    l.entry.action = "upload";
    l.entry.outcome = "done";
    // The reason stands for any field here: it is the one text that changes from case to case.
    l.entry.reason = GetParam().field;
    cli::ReportInput in{"/h/journal.csv", {l},  progs::JournalChain{}, std::nullopt, std::nullopt,
                        "2027-01-05",     "1.0"};
    const std::string html = cli::reportHtml(in);
    // The closing tag is part of the pattern, so the escaped text must fill the whole cell; a raw
    // byte left before or after it would break the match.
    EXPECT_NE(html.find("<dt>Reason</dt><dd>" + GetParam().html + "</dd>"), std::string::npos)
        << html;
}

// Bytes that are no UTF-8 appear singly as \x and two digits: \xc3 opens a two-byte sequence that
// the string's end cuts off. Valid but invisible characters appear by code point: c2 85 decodes to
// U+0085 and e2 80 ae to U+202E. When adding a case, mind the letter after a hex escape: x and y
// end it, but a to f would be read as further digits.
const EscapeCase kEscapes[] = {
    {"markup", "<b a='1'>&\"", "&lt;b a=&#39;1&#39;&gt;&amp;&quot;"},
    {"nul_and_controls", std::string("a\0b\x01\t\x7f", 6),
     "a<span class=\"ctl\">\\x00</span>b<span class=\"ctl\">\\x01</span><span "
     "class=\"ctl\">\\t</span><span class=\"ctl\">\\x7f</span>"},
    {"no_utf8", "\xff\xc3", "<span class=\"ctl\">\\xff</span><span class=\"ctl\">\\xc3</span>"},
    {"c1_and_direction", "\xc2\x85x\xe2\x80\xaeyz",
     "<span class=\"ctl\">\\u0085</span>x<span class=\"ctl\">\\u202E</span>yz"},
    {"text_as_it_is", "Kühlwasser 5 °C", "Kühlwasser 5 °C"},
};
INSTANTIATE_TEST_SUITE_P(, ReportEscapes, testing::ValuesIn(kEscapes), testsupport::CaseName{});

// Which transfers the report tells again under Failures, with the words the operator
// was given and the safety copy.
struct FailureCase {
    const char* name;
    // These are texts as in the journal, counts included, so an empty `stored` (no count given) is
    // distinct from "0".
    std::string action, outcome, stored, check, error;
    std::string told;  // in Failures; "" for not there
};
class ReportFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(ReportFailures, AreToldAgain) {
    const FailureCase& c = GetParam();
    progs::JournalLine l{.line = 2, .entry = {}};
    l.entry.time = "2027-01-05T08:00:00Z";
    l.entry.device = "TU0001";
    l.entry.action = c.action;
    l.entry.outcome = c.outcome;
    l.entry.stored = c.stored;
    l.entry.check = c.check;
    l.entry.error = c.error;
    if (c.action == "upload") l.entry.copy = "/h/TU0001/copy.xlsx";
    cli::ReportInput in{"/h/journal.csv", {l},  progs::JournalChain{}, std::nullopt, std::nullopt,
                        "2027-01-05",     "1.0"};
    const std::string html = cli::reportHtml(in);
    // The search starts at the heading, so the same words earlier on the page cannot satisfy it. A
    // missing heading makes substr throw, and the test fails.
    const std::string failures = html.substr(html.find("<h2>Failures</h2>"));
    if (c.told.empty()) {
        EXPECT_NE(failures.find("No failure in this period."), std::string::npos) << failures;
        return;
    }
    // The cells follow the table's order: action, device, what is told, safety copy. `told` goes
    // in unescaped, so a case's words must hold no character that the report turns into an entity.
    // For anything but an upload the last cell is expected empty.
    std::string row = "<td>" + c.action + "</td><td>TU0001</td><td>" + c.told + "</td><td>";
    if (c.action == "upload") row += "/h/TU0001/copy.xlsx";
    EXPECT_NE(failures.find(row + "</td>"), std::string::npos) << row << "\n" << failures;
}

// The pairs mark where a failure begins. A stop after 2 stores is told, a stop after 0 is not; a
// read-back that differs is told, an equal one is not. "interrupted" is a begun line with no end
// after it, and its 5 is what was to be stored, not what was. "verification_differs" has no error
// text, so the sentence falls back on program counts, which this entry leaves unset: "0 of 0".
const FailureCase kFailures[] = {
    {"refused", "upload", "failed", "2", "", "The device refused program 3 (row 4): ERR",
     "The device refused program 3 (row 4): ERR"},
    {"read_back_differs", "upload", "done", "5", "differs", "program 2 keeps 31",
     "the read-back differs from the workbook: program 2 keeps 31"},
    {"stopped_after_stores", "upload", "stopped", "2", "", "",
     "stopped after 2 programs stored: the device holds part of the workbook"},
    {"interrupted", "upload", "begun", "5", "", "",
     "interrupted: the device may hold some of the changes; a backup shows what it holds (it "
     "was to store 5 programs)"},
    {"stopped_before_any_store", "upload", "stopped", "0", "", "", ""},
    {"declined", "upload", "declined", "", "", "", ""},
    {"done_and_equal", "upload", "done", "5", "equal", "", ""},
    {"failed_backup", "backup", "failed", "", "", "Read line timeout", "Read line timeout"},
    {"failed_notice", "notice", "failed", "", "", "The notice command failed with exit status 7",
     "The notice command failed with exit status 7"},
    {"verification_differs", "verify", "done", "", "differs", "",
     "the read-back differs from the workbook: 0 of 0 programs differ from the workbook"},
};
INSTANTIATE_TEST_SUITE_P(, ReportFailures, testing::ValuesIn(kFailures), testsupport::CaseName{});

// A journal line's time of the seconds since the epoch.
std::string utcTime(long long at) {
    using namespace std::chrono;
    // Whole days give the date and the remainder the time of day. For 1767226000 that is 20454
    // days, 2026-01-01, and 400 seconds, so the result is "2026-01-01T00:06:40Z". Division
    // truncates toward zero, so `at` must not be negative.
    const sys_days day{days{at / 86400}};
    const year_month_day ymd{day};
    const long long s = at % 86400;
    char t[32];
    // The calendar parts are class types, which the variadic snprintf cannot format, so each is
    // cast to the type its conversion names.
    std::snprintf(t, sizeof t, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), s / 3600,
                  s / 60 % 60, s % 60);
    return t;
}

// A notice says who made each change: the upload since the device's last version that
// stored the value, that none did (changed at the device, or by an upload that was
// interrupted), or that the journal could not tell.
TEST(Notice, SaysWhoMadeEachChange) {
    // The previous version's time, 1767225600, divides the journal: only uploads after it can
    // explain a change. It is given as local time while journal lines carry UTC, so noticeWho has
    // to bring the two to one scale.
    progs::DeviceBackup b{.port = "/dev/ttyUSB0",
                          .device = "TU0001",
                          .programs = 5,
                          .version = progs::Version{.path = "/h/TU0001/v.xlsx",
                                                    .added = true,
                                                    .previous = progs::localTimeOf(1767225600)},
                          .changes = {{"1", "Comp 1", "100", "77", 2},
                                      {"2", "Mix time, sec", "45", "40", 3},
                                      {"3", "Comp 2", "0", "9", 4}}};
    auto line = [](long long at, std::string program, std::string field, std::string after,
                   std::string outcome = "done") {
        progs::JournalLine l{.line = 0, .entry = {}};
        l.entry.time = utcTime(at);
        l.entry.user = "anna";
        l.entry.computer = "QA-7";
        l.entry.device = "TU0001";
        l.entry.action = "upload";
        l.entry.outcome = std::move(outcome);
        l.entry.reason = "batch 7";
        l.entry.program = std::move(program);
        l.entry.field = std::move(field);
        l.entry.after = std::move(after);
        return l;
    };
    // Against that time, the first line is 600 seconds too early, so program 2 stays unexplained
    // although its value, 40, matches. The second is 400 seconds later and stored the 77 found
    // now, so it is named for program 1. The third is as late, but stored 8 where the device holds
    // 9, so program 3 is unexplained too. The last is a begun upload without an end, and names no
    // program.
    std::vector<progs::JournalLine> journal = {
        line(1767225000, "2", "Mix time, sec", "40"),  // before the last version
        line(1767226000, "1", "Comp 1", "77"),
        line(1767226000, "3", "Comp 2", "8"),  // another value than the device holds
        line(1767227000, "", "", "", "begun"),
    };
    // The begun line is marked before the notice is made, since the expected text calls that
    // upload interrupted and offers it only as a possibility.
    progs::markInterrupted(journal);
    const std::string t = cli::noticeWho(b, journal);
    EXPECT_EQ(t, "  by the upload of " + utcTime(1767226000) +
                     " by anna on QA-7, reason \"batch 7\": program 1 Comp 1\n"
                     "  changed at the device, no upload by this tool since the last version "
                     "explains it: program 2 Mix time, sec, program 3 Comp 2\n"
                     "  or by the upload of " +
                     utcTime(1767227000) +
                     " by anna on QA-7, reason \"batch 7\", which was interrupted: the journal "
                     "does not say what it stored\n");
    // In place of the lines, noticeWho also takes the error of a failed read. It then names no
    // upload and ends with the error's text.
    EXPECT_EQ(cli::noticeWho(b, tu::fail(tu::Error{"locked"})),
              "  who made the changes is not known: the journal could not be read: locked\n");
}

}  // namespace
