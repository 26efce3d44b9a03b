// The journal: the lines of a transfer, what a spreadsheet reads back of them, the chain
// that finds a line edited, removed or moved, and appends from several writers at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base/sha256.h"
#include "jobs/jobend.h"
#include "jobs/openport.h"
#include "jobs/transferjournal.h"
#include "jobs/upload.h"
#include "program/program.h"
#include "program/rowfilter.h"
#include "records/journal.h"
#include "records/texts.h"
#include "support/cases.h"
#include "support/fake_port.h"
#include "support/files.h"

namespace progs {
namespace {

using testsupport::TempDir;

DeviceProg deviceProg(const std::string& number, const std::string& comp1,
                      const std::string& mix = "15") {
    return {number, {comp1, "20", "30", "40", "50", "60"}, "0", mix};
}

std::vector<std::string> row(const DeviceProg& p) {
    return rowCells(workbookForm(p));
}

PortChoice chosen(const std::string& port) {
    PortChoice pc;
    pc.chosen = port;
    pc.lister = [port] { return testsupport::usbListing(port, "FTDI-A50285"); };
    return pc;
}

// An upload whose plan changes two fields of program 2, as the window's question shows
// it: the operator's reason, the read-back's verdict and one line per changed field.
TEST(Journal, AnUploadWithTwoChangedFields) {
    TempDir dir;
    const std::string workbook = dir.file("progs.xlsx");
    testsupport::writeFile(workbook, "abc");
    const std::vector<DeviceProg> device = {deviceProg("1", "10"), deviceProg("2", "11")};
    const Rows rows =
        Rows::of({{"PRG No"}, row(device[0]), row(deviceProg("2", "12 \"a\"", "16"))});

    TransferJournal j("upload", workbook);
    Safeguards g{
        .keepCopy = [](const std::vector<DeviceProg>&) { return Result<std::string>("c"); },
        .confirm =
            [](const UploadPlan&, std::string& reason) {
                reason = "batch 7, more water";
                return true;
            }};
    j.watch(g);
    std::string reason = "from the command line";
    ASSERT_TRUE(g.confirm(planUpload(device, rows, uploadProgs(rows)), reason));
    const JobEnd end{.stored = 1,
                     .total = 1,
                     .safetyCopy = dir.file("h/FTDI-A50285/copy.xlsx"),
                     .reason = reason,
                     .unchanged = 1,
                     .readBack = JobEnd::ReadBack::equal,
                     .acknowledged = {{2, 3}}};
    const std::string path = journalPath(dir.file("h"));
    std::filesystem::create_directories(dir.path() / "h");
    ASSERT_TRUE(appendJournal(path, j.entries(chosen("/dev/ttyUSB0"), end)));

    auto lines = readJournal(path);
    ASSERT_TRUE(lines) << lines.error().text;
    ASSERT_EQ(lines->size(), 3u);
    const JournalEntry& head = (*lines)[0].entry;
    EXPECT_EQ(head.device, "FTDI-A50285");
    EXPECT_EQ(head.port, "/dev/ttyUSB0");
    EXPECT_EQ(head.action, "upload");
    EXPECT_EQ(head.workbook, workbook);
    EXPECT_EQ(head.workbookSha256,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(head.copy, end.safetyCopy);
    EXPECT_EQ((std::vector<std::string>{head.changed, head.added, head.unchanged, head.stored}),
              (std::vector<std::string>{"1", "0", "1", "1"}));
    EXPECT_EQ(head.check, "equal");
    EXPECT_EQ(head.outcome, "done");
    EXPECT_EQ(head.reason, "batch 7, more water");
    EXPECT_EQ(head.time.size(), 20u) << head.time;
    EXPECT_EQ(head.time.back(), 'Z');
    EXPECT_EQ(head.program, "");
    struct Field {
        std::string program, field, before, after;
        bool operator==(const Field&) const = default;
    };
    std::vector<Field> fields;
    for (size_t i = 1; i < lines->size(); ++i) {
        const JournalEntry& e = (*lines)[i].entry;
        fields.push_back({e.program, e.field, e.before, e.after});
        EXPECT_EQ(e.reason, head.reason);
        EXPECT_EQ(e.time, head.time);
    }
    EXPECT_EQ(fields, (std::vector<Field>{{"2", "Comp 1", "11", "12 \"a\""},
                                          {"2", "Mix time, sec", "15", "16"}}));
    auto check = verifyJournal(path);
    ASSERT_TRUE(check) << check.error().text;
    EXPECT_EQ(check->lines, 3u);
    EXPECT_EQ(check->broken, std::vector<JournalBreak>{});
    // The quoted field stays on its line: a header and three lines, each ending CR LF.
    const std::string text = testsupport::readFile(path);
    EXPECT_TRUE(text.starts_with("time,user,computer,device,port,action,"));
    EXPECT_NE(text.find(",\"12 \"\"a\"\"\","), std::string::npos) << text;
    EXPECT_NE(text.find(",\"batch 7, more water\","), std::string::npos) << text;
}

// A value longer than the question shows is journaled as the device stores it.
TEST(Journal, AChangedValueIsJournaledWhole) {
    TempDir dir;
    const std::string workbook = dir.file("progs.xlsx");
    testsupport::writeFile(workbook, "abc");
    const std::string value = std::string(50, '7');
    const Rows rows = Rows::of({{"PRG No"}, row(deviceProg("1", value))});
    TransferJournal j("upload", workbook);
    Safeguards g{
        .keepCopy = [](const std::vector<DeviceProg>&) { return Result<std::string>("c"); },
        .confirm = [](const UploadPlan&, std::string&) { return true; }};
    j.watch(g);
    std::string reason;
    ASSERT_TRUE(g.confirm(planUpload({deviceProg("1", "10")}, rows, uploadProgs(rows)), reason));
    const std::string path = dir.file("journal.csv");
    ASSERT_TRUE(
        appendJournal(path, j.entries(chosen("/dev/ttyUSB0"),
                                      JobEnd{.stored = 1, .total = 1, .acknowledged = {{1, 2}}})));
    auto lines = readJournal(path);
    ASSERT_TRUE(lines && lines->size() == 2u);
    EXPECT_EQ(lines->back().entry.before, "10");
    EXPECT_EQ(lines->back().entry.after, value);
}

TEST(Journal, AFailedTransferIsALineWithItsError) {
    TempDir dir;
    TransferJournal j("backup", dir.file("none.xlsx"));
    const std::string path = dir.file("journal.csv");
    ASSERT_TRUE(
        appendJournal(path, j.entries(chosen("COM6"), failedEnd({"Read line timeout\nsecond"}))));
    auto lines = readJournal(path);
    ASSERT_TRUE(lines) << lines.error().text;
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ((*lines)[0].entry.outcome, "failed");
    // Each entry is one line of the file: the error's lines are kept apart by " / ".
    EXPECT_EQ((*lines)[0].entry.error, "Read line timeout / second");
    const std::string text = testsupport::readFile(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ((*lines)[0].entry.workbookSha256, "") << "no workbook to fingerprint";
}

JournalEntry entry(const std::string& program) {
    JournalEntry e;
    e.time = "2026-12-17T00:40:05Z";
    e.action = "upload";
    e.program = program;
    e.field = "Comp 1";
    e.before = "10";
    e.after = program;
    return e;
}

// A journal of a header and four lines (lines 2 to 5 of the file), changed by hand.
struct TamperCase {
    std::string name;
    std::string (*change)(std::vector<std::string> lines);  // the file's lines, header first
    std::vector<size_t> broken;                             // every line the check names
};

std::string joined(const std::vector<std::string>& lines) {
    std::string t;
    for (const auto& l : lines) t += l + "\r\n";
    return t;
}

class JournalChain : public testing::TestWithParam<TamperCase> {};

std::vector<size_t> brokenLines(const progs::JournalChain& c) {
    std::vector<size_t> lines;
    for (const auto& b : c.broken) lines.push_back(b.line);
    return lines;
}

TEST_P(JournalChain, NamesEachBrokenLine) {
    const TamperCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("journal.csv");
    ASSERT_TRUE(appendJournal(path, {entry("1"), entry("2")}));
    ASSERT_TRUE(appendJournal(path, {entry("3"), entry("4")}));
    std::vector<std::string> lines;
    const std::string text = testsupport::readFile(path);
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find("\r\n", at);
        lines.push_back(text.substr(at, eol - at));
        at = eol + 2;
    }
    ASSERT_EQ(lines.size(), 5u);
    testsupport::writeFile(path, c.change(lines));
    auto check = verifyJournal(path);
    ASSERT_TRUE(check) << check.error().text;
    EXPECT_EQ(brokenLines(*check), c.broken);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, JournalChain,
    testing::Values(
        TamperCase{"untouched", [](std::vector<std::string> l) { return joined(l); }, {}},
        TamperCase{"a value edited",
                   [](std::vector<std::string> l) {
                       l[3].replace(l[3].find(",10,"), 4, ",11,");
                       return joined(l);
                   },
                   {4}},
        TamperCase{"a line removed",
                   [](std::vector<std::string> l) {
                       l.erase(l.begin() + 2);
                       return joined(l);
                   },
                   {3}},
        TamperCase{"two lines swapped",
                   [](std::vector<std::string> l) {
                       std::swap(l[2], l[3]);
                       return joined(l);
                   },
                   {3, 4, 5}},
        TamperCase{"a line rewritten with a chain of its own making",
                   [](std::vector<std::string> l) {
                       l[4] = l[4].substr(0, l[4].size() - 64) + std::string(64, 'a');
                       return joined(l);
                   },
                   {5}},
        TamperCase{"the header renamed",
                   [](std::vector<std::string> l) {
                       l[0].replace(0, 4, "when");
                       return joined(l);
                   },
                   {1}},
        TamperCase{"two lines edited, each named",
                   [](std::vector<std::string> l) {
                       l[1].replace(l[1].find(",10,"), 4, ",11,");
                       l[4].replace(l[4].find(",10,"), 4, ",12,");
                       return joined(l);
                   },
                   {2, 5}},
        TamperCase{"a stray line",
                   [](std::vector<std::string> l) {
                       l.insert(l.begin() + 3, "a note, typed in");
                       return joined(l);
                   },
                   {4}}),
    testsupport::CaseName());

// A journal cut short in its last line (a disk that filled up, an edit) takes the next
// lines after it: nothing is lost, the check names the cut line, and the reader passes
// over it.
TEST(Journal, ALineCutShortIsNamedAndTheNextLinesKept) {
    TempDir dir;
    const std::string path = dir.file("journal.csv");
    ASSERT_TRUE(appendJournal(path, {entry("1"), entry("2")}));
    std::string text = testsupport::readFile(path);
    text.resize(text.size() - 10);
    testsupport::writeFile(path, text);
    ASSERT_TRUE(appendJournal(path, {entry("3")}));
    std::vector<JournalBreak> unread;
    auto lines = readJournal(path, &unread);
    ASSERT_TRUE(lines) << lines.error().text;
    ASSERT_EQ(lines->size(), 2u) << "the cut line is passed over";
    EXPECT_EQ(lines->back().entry.program, "3");
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(unread[0].line, 3u);
    auto check = verifyJournal(path);
    ASSERT_TRUE(check) << check.error().text;
    EXPECT_EQ(brokenLines(*check), std::vector<size_t>{3}) << "the new line chains to line 2";
    EXPECT_EQ(check->lines, 2u);
}

// The journal's lines as they end, each case before an append and after one: a cut
// or stray line breaks that line alone, and the new lines chain to the last whole one.
struct EndsCase {
    std::string name;
    std::string (*change)(std::string text);  // a journal of programs 1 and 2
    std::vector<std::string> programs;        // the lines read, before the append
    std::vector<size_t> broken;               // before the append and after it
    std::string_view eol;                     // how the appended lines end
};

JournalEntry quoted(const std::string& program) {
    JournalEntry e = entry(program);
    e.reason = "batch 7, more water";
    return e;
}

// A journal as the tool wrote it before it kept each entry to one line: a failure's
// text with its line break, inside quotes, on two lines of the file, and a reason that
// starts with an apostrophe as it was typed.
std::string spanningLines(std::string) {
    std::string t =
        "time,user,computer,device,port,action,workbook,workbook_sha256,copy,"
        "changed,new,unchanged,stored,check,outcome,error,reason,program,field,"
        "old_value,new_value,chain";
    std::string previous = tu::sha256Hex(t);
    t += "\r\n";
    for (const std::string c :
         {"2026-12-17T00:40:05Z,,,,,upload,,,,,,,,,done,,,1,Comp 1,10,1,",
          "2026-12-17T00:40:05Z,,,,,upload,,,,,,,,,failed,\"Device error\r\n1 of 2 programs "
          "were stored before this.\",'tis the batch,2,Comp 1,10,2,"}) {
        previous = tu::sha256Hex(previous + c);
        t += c + previous + "\r\n";
    }
    return t;
}

class JournalEnds : public testing::TestWithParam<EndsCase> {};

TEST_P(JournalEnds, EachLineReadOnItsOwnBeforeAndAfterAnAppend) {
    const EndsCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("journal.csv");
    ASSERT_TRUE(appendJournal(path, {entry("1"), quoted("2")}));
    testsupport::writeFile(path, c.change(testsupport::readFile(path)));
    auto expect = [&](const std::vector<std::string>& programs) {
        std::vector<JournalBreak> unread;
        auto lines = readJournal(path, &unread);
        ASSERT_TRUE(lines) << lines.error().text;
        std::vector<std::string> read;
        for (const auto& l : *lines) read.push_back(l.entry.program);
        EXPECT_EQ(read, programs);
        auto check = verifyJournal(path);
        ASSERT_TRUE(check) << check.error().text;
        EXPECT_EQ(brokenLines(*check), c.broken);
        EXPECT_EQ(brokenLines(progs::JournalChain{0, unread, 0, {}}), c.broken)
            << "passed over by journal";
        EXPECT_EQ(check->lines, programs.size());
    };
    expect(c.programs);
    ASSERT_TRUE(appendJournal(path, {entry("3")}));
    std::vector<std::string> after = c.programs;
    after.push_back("3");
    expect(after);
    // Every line of the file ends alike.
    std::string text = testsupport::readFile(path);
    EXPECT_TRUE(text.ends_with(c.eol));
    for (size_t at; (at = text.find(c.eol)) != std::string::npos;) text.erase(at, c.eol.size());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Journals, JournalEnds,
    testing::Values(EndsCase{"as written", [](std::string t) { return t; }, {"1", "2"}, {}, "\r\n"},
                    EndsCase{"LF only",
                             [](std::string t) {
                                 for (size_t at; (at = t.find("\r\n")) != std::string::npos;)
                                     t.erase(at, 1);
                                 return t;
                             },
                             {"1", "2"},
                             {},
                             "\n"},
                    EndsCase{"CR only",
                             [](std::string t) {
                                 for (size_t at; (at = t.find("\r\n")) != std::string::npos;)
                                     t.erase(at + 1, 1);
                                 return t;
                             },
                             {"1", "2"},
                             {},
                             "\r"},
                    EndsCase{"cut inside a quote",
                             [](std::string t) { return t.substr(0, t.rfind("more water")); },
                             {"1"},
                             {3},
                             "\r\n"},
                    EndsCase{"a line break typed in between two fields",
                             [](std::string t) {
                                 t.insert(t.find(",\"batch 7"), "\r\n");
                                 return t;
                             },
                             {"1"},
                             {3, 4},
                             "\r\n"},
                    EndsCase{"written with line breaks", spanningLines, {"1", "2"}, {}, "\r\n"}),
    testsupport::CaseName());

TEST(Journal, AJournalWrittenWithLineBreaksInItsFieldsReadsAsItWas) {
    TempDir dir;
    const std::string path = dir.file("journal.csv");
    testsupport::writeFile(path, spanningLines(""));
    auto lines = readJournal(path);
    ASSERT_TRUE(lines) << lines.error().text;
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ(lines->back().line, 3u);
    EXPECT_EQ(lines->back().entry.error,
              "Device error\r\n1 of 2 programs were stored before this.");
    EXPECT_EQ(lines->back().entry.reason, "'tis the batch");
}

// What a spreadsheet would take for a formula is written with an apostrophe before it
// (OWASP's form for CSV), and read back as it was given.
TEST(Journal, NoCellIsAFormulaAndEachReadsBackAsGiven) {
    struct Cell {
        std::string value, written, read;
    };
    const std::vector<Cell> cells = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"", ""},
        {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0", ""},
        {"+1", "'+1", ""},
        {"-5", "'-5", ""},
        {"@SUM(A1)", "'@SUM(A1)", ""},
        {"\tx", "'\tx", ""},
        {"\r\n=1+1", "\" / =1+1\"", " / =1+1"},
        {"'tis", "'tis", ""},
        {"'=1+1", "''=1+1", ""},
        {"''", "'''", ""},
        {"'", "'", ""},
        {"a=b", "a=b", ""},
    };
    TempDir dir;
    const std::string path = dir.file("journal.csv");
    std::vector<JournalEntry> entries;
    for (const Cell& c : cells) {
        JournalEntry e = entry("1");
        e.reason = c.value;
        entries.push_back(e);
    }
    ASSERT_TRUE(appendJournal(path, entries));
    const std::string text = testsupport::readFile(path);
    auto lines = readJournal(path);
    ASSERT_TRUE(lines) << lines.error().text;
    ASSERT_EQ(lines->size(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        EXPECT_NE(text.find(",," + c.written + ",1,Comp 1,"), std::string::npos) << c.written;
        EXPECT_EQ((*lines)[i].entry.reason, c.read.empty() ? c.value : c.read);
    }
    auto check = verifyJournal(path);
    ASSERT_TRUE(check) << check.error().text;
    EXPECT_EQ(check->lines, cells.size());
}

// The chain's head kept away from the journal: it finds what the chain within the
// file cannot (a chain recomputed after an edit, lines cut from the end).
struct HeadCase {
    std::string name;
    std::string (*change)(std::vector<std::string> lines);  // the file's lines, header first
    std::optional<size_t> headLine;
};

// The lines with every chain after the header made anew.
std::string rechained(std::vector<std::string> l) {
    std::string previous = tu::sha256Hex(l[0]);
    for (size_t i = 1; i < l.size(); ++i) {
        l[i].resize(l[i].size() - 64);
        previous = tu::sha256Hex(previous + l[i]);
        l[i] += previous;
    }
    return joined(l);
}

class JournalHeadKept : public testing::TestWithParam<HeadCase> {};

TEST_P(JournalHeadKept, IsFoundAtItsLineOrNot) {
    const HeadCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("journal.csv");
    ASSERT_TRUE(appendJournal(path, {entry("1"), entry("2"), entry("3")}));
    auto head = journalHead(path);
    ASSERT_TRUE(head) << head.error().text;
    EXPECT_EQ(head->lines, 3u);
    ASSERT_EQ(head->digest.size(), 64u);
    EXPECT_TRUE(testsupport::readFile(path).ends_with("," + head->digest + "\r\n"));
    ASSERT_TRUE(appendJournal(path, {entry("4")}));
    std::vector<std::string> lines;
    const std::string text = testsupport::readFile(path);
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find("\r\n", at);
        lines.push_back(text.substr(at, eol - at));
        at = eol + 2;
    }
    testsupport::writeFile(path, c.change(lines));
    auto check = verifyJournal(path, head->digest);
    ASSERT_TRUE(check) << check.error().text;
    EXPECT_EQ(check->broken, std::vector<JournalBreak>{}) << "the chain alone holds";
    EXPECT_EQ(check->headLine, c.headLine);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, JournalHeadKept,
    testing::Values(HeadCase{"untouched, a line added since",
                             [](std::vector<std::string> l) { return joined(l); }, 4},
                    HeadCase{"a line edited and the chain recomputed",
                             [](std::vector<std::string> l) {
                                 l[2].replace(l[2].find(",10,"), 4, ",11,");
                                 return rechained(l);
                             },
                             std::nullopt},
                    HeadCase{"a line removed and the chain recomputed",
                             [](std::vector<std::string> l) {
                                 l.erase(l.begin() + 1);
                                 return rechained(l);
                             },
                             std::nullopt},
                    HeadCase{"the tail cut",
                             [](std::vector<std::string> l) {
                                 l.resize(3);
                                 return joined(l);
                             },
                             std::nullopt}),
    testsupport::CaseName());

TEST(Journal, AMissingJournalHasNoLines) {
    TempDir dir;
    auto lines = readJournal(dir.file("journal.csv"));
    ASSERT_TRUE(lines) << lines.error().text;
    EXPECT_TRUE(lines->empty());
    auto check = verifyJournal(dir.file("journal.csv"));
    ASSERT_TRUE(check) << check.error().text;
    EXPECT_TRUE(check->broken.empty());
}

TEST(Journal, AJournalThatCannotBeWrittenIsTheTransfersError) {
    TempDir dir;
    testsupport::writeFile(dir.file("h"), "a file where the folder should be");
    auto r = appendJournal(journalPath(dir.file("h")), {entry("1")});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("journal.csv"), std::string::npos) << r.error().text;
}

// A journal that cannot be written (a file where its folder should be) keeps the end as
// it was, the read-back's differences included, and adds the journal's failure.
TEST(TransferJournal, ThatCannotBeWrittenKeepsTheEnd) {
    TempDir dir;
    testsupport::writeFile(dir.file("h"), "a file where the folder should be");
    const std::string path = journalPath(dir.file("h"));
    const JobEnd end{.stored = 2,
                     .total = 2,
                     .readBack = JobEnd::ReadBack::differs,
                     .readBackFound =
                         "Every program was stored, but the device does not hold what "
                         "was stored for 1 program: 7.",
                     .acknowledged = {{7, 2}, {8, 3}}};
    TransferJournal j("upload", "", path);
    UploadOptions opt;
    const PortChoice pc = chosen("COM6");
    j.attach(pc, opt);
    JobEnd got = j.finish(pc, end);
    EXPECT_TRUE(got.journalError.starts_with("The journal could not be written: "))
        << got.journalError;
    EXPECT_NE(got.journalError.find("journal.csv"), std::string::npos) << got.journalError;
    got.journalError.clear();
    EXPECT_EQ(got, end);
}

// `journal` shows an upload that began and has no end line as interrupted: its end is
// the next upload line of the same user, computer, port and workbook.
struct InterruptedCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> lines;  // computer and outcome, in order
    std::vector<std::string> shown;                          // the outcomes `journal` shows
};

class JournalInterrupted : public testing::TestWithParam<InterruptedCase> {};

TEST_P(JournalInterrupted, IsABegunLineWithoutItsEnd) {
    const InterruptedCase& c = GetParam();
    std::vector<JournalLine> lines;
    for (const auto& [computer, outcome] : c.lines) {
        JournalEntry e = entry("");
        e.computer = computer;
        e.outcome = outcome;
        lines.push_back({lines.size() + 2, e});
    }
    markInterrupted(lines);
    std::vector<std::string> shown;
    for (const auto& l : lines) {
        shown.push_back(l.entry.outcome);
        EXPECT_EQ(l.entry.error, l.entry.outcome == "interrupted" ? text::kInterrupted : "");
    }
    EXPECT_EQ(shown, c.shown);
}

const InterruptedCase kInterruptedCases[] = {
    {"begun and ended",
     {{"a", "begun"}, {"a", "failed"}, {"a", "failed"}},
     {"begun", "failed", "failed"}},
    {"begun alone", {{"a", "done"}, {"a", "begun"}}, {"done", "interrupted"}},
    {"begun again before an end",
     {{"a", "begun"}, {"a", "begun"}, {"a", "stopped"}},
     {"interrupted", "begun", "stopped"}},
    {"another computer's end is not its own",
     {{"a", "begun"}, {"b", "begun"}, {"b", "done"}},
     {"interrupted", "begun", "done"}},
};
INSTANTIATE_TEST_SUITE_P(, JournalInterrupted, testing::ValuesIn(kInterruptedCases),
                         testsupport::CaseName{});

// Writers that append at once: threads of one process (talven-cli backup --all) and
// processes (two tools on one computer). Every line arrives whole and the chain holds.
void appendMany(const std::string& path, const std::string& who, int n) {
    for (int i = 0; i < n; ++i) {
        auto r = appendJournal(path, {entry(who + "-" + std::to_string(i)), entry(who)});
        if (!r) ADD_FAILURE() << r.error().text;
    }
}

// Lines of any length, and a damaged end of any length: the next line is chained to the
// last whole line however far back it starts, so that only the damaged part is named.
struct LengthCase {
    const char* name;
    std::string first;   // the first line's new value (stored whole)
    std::string damage;  // bytes put after the first line, as a crash leaves them
    size_t brokenLines;  // lines the check names: the damage alone
};

class JournalLineLength : public testing::TestWithParam<LengthCase> {};

TEST_P(JournalLineLength, TheNextLineChainsToTheLastWholeOne) {
    const LengthCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("journal.csv");
    JournalEntry first = entry("1");
    first.after = c.first;
    ASSERT_TRUE(appendJournal(path, {first}));
    if (!c.damage.empty()) {
        testsupport::writeFile(path, testsupport::readFile(path) + c.damage);
    }
    ASSERT_TRUE(appendJournal(path, {entry("2")}));

    auto lines = readJournal(path);
    ASSERT_TRUE(lines) << lines.error().text;
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ(lines->front().entry.after, c.first);
    EXPECT_EQ(lines->back().entry.after, "2");
    auto check = verifyJournal(path);
    ASSERT_TRUE(check) << check.error().text;
    EXPECT_EQ(check->lines, 2u);
    EXPECT_EQ(check->broken.size(), c.brokenLines);
    for (const auto& b : check->broken) EXPECT_EQ(b.line, 3u) << b.why;
    // The head is the new line's, found from the end, counted as verify counts it.
    auto head = journalHead(path);
    ASSERT_TRUE(head) << head.error().text;
    auto at = verifyJournal(path, head->digest);
    ASSERT_TRUE(at && at->headLine);
    EXPECT_EQ(head->lines, *at->headLine - 1);
}

const LengthCase kLengthCases[] = {
    {"a value of 100,000 characters", std::string(100000, 'E'), "", 0},
    {"a value of 300,000 characters", std::string(300000, 'x'), "", 0},
    {"1 MB of NUL bytes at the end", "1", std::string(1 << 20, '\0'), 1},
    {"a long line cut short", std::string(70000, 'r'),
     "2026-12-17T00:40:05Z,\"" + std::string(90000, 'r'), 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, JournalLineLength, testing::ValuesIn(kLengthCases),
                         testsupport::CaseName{});

// What comes from outside is cut where it enters a line, saying how long it was; the
// values stored are kept whole.
TEST(Journal, OutsideTextIsCutValuesAreNot) {
    TempDir dir;
    const std::string path = dir.file("journal.csv");
    JournalEntry e = entry("1");
    e.reason = std::string(70000, 'r');
    e.error = "-ERR " + std::string(100000, 'E');
    e.after = std::string(50, '7');
    ASSERT_TRUE(appendJournal(path, {e}));
    auto lines = readJournal(path);
    ASSERT_TRUE(lines && lines->size() == 1u);
    const JournalEntry& got = lines->front().entry;
    EXPECT_EQ(got.reason, std::string(2000, 'r') + text::cutText(70000));
    EXPECT_EQ(got.error, "-ERR " + std::string(3995, 'E') + text::cutText(100005));
    EXPECT_EQ(got.after, e.after);
    // Characters, not bytes: a cut never splits one.
    e.reason = std::string(2001, 'r');
    e.reason.replace(1999, 1, "\u00e9");
    e.error.clear();
    ASSERT_TRUE(appendJournal(path, {e}));
    lines = readJournal(path);
    ASSERT_TRUE(lines && lines->size() == 2u);
    EXPECT_EQ(lines->back().entry.reason, std::string(1999, 'r') + "\u00e9" + text::cutText(2001));
}

void expectAllLines(const std::string& path, size_t want) {
    auto lines = readJournal(path);
    ASSERT_TRUE(lines) << lines.error().text;
    EXPECT_EQ(lines->size(), want);
    auto check = verifyJournal(path);
    ASSERT_TRUE(check) << check.error().text;
    EXPECT_EQ(check->broken, std::vector<JournalBreak>{});
}

TEST(JournalWriters, ThreadsLoseNoLine) {
    TempDir dir;
    const std::string path = dir.file("journal.csv");
    std::thread a(appendMany, path, "a", 40), b(appendMany, path, "b", 40);
    a.join();
    b.join();
    expectAllLines(path, 160);
}

#ifndef _WIN32
// A FIFO named as the journal is refused at once by every reader and the append,
// instead of waiting for a writer that never comes.
TEST(Journal, AFifoIsRefused) {
    TempDir dir;
    const std::string path = dir.file("journal.csv");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string refused = path + " is not a regular file (a FIFO)";
    auto lines = readJournal(path);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error().text, refused);
    auto check = verifyJournal(path);
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().text, refused);
    auto head = journalHead(path);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().text, refused);
    auto append = appendJournal(path, {entry("1")});
    ASSERT_FALSE(append);
    EXPECT_EQ(append.error().text, refused);
}

TEST(JournalWriters, ProcessesLoseNoLine) {
    TempDir dir;
    const std::string path = dir.file("journal.csv");
    std::vector<pid_t> children;
    for (const char* who : {"a", "b", "c"}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 40; ++i) {
                if (!appendJournal(path, {entry(who), entry(who)})) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    expectAllLines(path, 240);
}
#endif

}  // namespace
}  // namespace progs
