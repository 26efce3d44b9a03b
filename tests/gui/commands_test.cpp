// The Upload and Backup commands with fake dialogs, boxes and transfers.
#include "main/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "progs/progs.h"

namespace {

using app::Box;
using Kind = app::Box::Kind;
using DialogFn = std::function<ui::FileDialogResult(const ui::FileDialogRequest&)>;
using TransferFn = std::function<tu::Result<void>(const std::string&)>;

// What the dialog gives back.
enum class Dialog { cancel, fail, empty, path };

// The fields above the gap are set by a test before the command runs; the three lists below it
// record what the command did. The callbacks from env() hold `this`, so the Fake must outlive the
// Env and stay where it is.
struct Fake {
    Dialog dialog = Dialog::path;
    std::string dialogPath;
    std::vector<std::string> existing;
    bool answerYes = false;
    tu::Result<void> transfer;

    std::vector<ui::FileDialogRequest> requests;
    std::vector<std::string> transferPaths;
    std::vector<Box> boxes;

    // The environment of one command; the other command's dialog and transfer fail
    // the test when called.
    app::Env env(bool backup) {
        DialogFn dialogFn = [this](const ui::FileDialogRequest& r) -> ui::FileDialogResult {
            requests.push_back(r);
            switch (dialog) {
                case Dialog::cancel:
                    return std::nullopt;
                case Dialog::fail:
                    return tu::fail("dialog failed");
                case Dialog::empty:
                    // An empty path is a present value, not the nullopt of a cancel, yet the
                    // tables expect the same from both: no transfer and no box.
                    return std::optional<std::string>("");
                case Dialog::path:
                    break;
            }
            return std::optional<std::string>(dialogPath);
        };
        TransferFn transferFn = [this](const std::string& p) {
            // The path is kept even when the result is an error, so the failed cases still expect
            // one transfer path.
            transferPaths.push_back(p);
            return transfer;
        };
        DialogFn wrongDialog = [](const ui::FileDialogRequest&) -> ui::FileDialogResult {
            // ADD_FAILURE marks the test failed but does not return; the nullopt then lets the
            // command go on as if the user had cancelled.
            ADD_FAILURE() << "the other command's dialog was shown";
            return std::nullopt;
        };
        TransferFn wrongTransfer = [](const std::string&) -> tu::Result<void> {
            ADD_FAILURE() << "the other command's transfer ran";
            return {};
        };
        // `backup` decides which side is live: true pairs the save dialog with getProgs, false the
        // open dialog with setProgs.
        return {
            .openDialog = backup ? wrongDialog : dialogFn,
            .saveDialog = backup ? dialogFn : wrongDialog,
            .show =
                [this](const Box& b) {
                    boxes.push_back(b);
                    return b.kind == Kind::question && answerYes;
                },
            .fileExists =
                [this](const std::string& p) {
                    // Plain string equality against the list, with no look at the disk, so a case
                    // must spell the name exactly as the command will ask for it.
                    return std::find(existing.begin(), existing.end(), p) != existing.end();
                },
            .getProgs = backup ? transferFn : wrongTransfer,
            .setProgs = backup ? wrongTransfer : transferFn,
            .completeName = progs::completeXlsxName,
        };
    }
};

void expectWorkbookDialog(const ui::FileDialogRequest& r, const char* title) {
    EXPECT_EQ(r.title, title);
    EXPECT_EQ(r.startDir, ".");
    // A fatal failure here returns from this helper, not from the calling test; it keeps the
    // indexing below within the two filters.
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].name, "Excel files");
    EXPECT_EQ(r.filters[0].extensions, std::vector<std::string>{"xlsx"});
    EXPECT_EQ(r.filters[1].name, "All files");
    EXPECT_EQ(r.filters[1].extensions, std::vector<std::string>{"*"});
}

// Both lists are compared whole: an empty one demands that no transfer ran or no box was shown.
struct UploadCase {
    const char* name;
    Dialog dialog;
    tu::Result<void> transfer;
    std::vector<std::string> transferPaths;
    std::vector<Box> boxes;
};

TEST(UploadCommand, DialogTransferAndBox) {
    // The path ends in .ods although the dialog's first filter is xlsx, and the cases expect it at
    // the transfer unchanged: an upload adds no extension.
    const std::string path = "/home/op/progs.ods";
    const UploadCase cases[] = {
        {"cancelled", Dialog::cancel, {}, {}, {}},
        {"dialog failed", Dialog::fail, {}, {}, {}},
        {"empty path", Dialog::empty, {}, {}, {}},
        {"done", Dialog::path, {}, {path}, {{Kind::info, "", "Program uploading done"}}},
        {"failed",
         Dialog::path,
         tu::fail("Read line timeout"),
         {path},
         {{Kind::error, "Program uploading error", "Read line timeout"}}},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fake f;
        f.dialog = c.dialog;
        f.dialogPath = path;
        f.transfer = c.transfer;
        app::upload(f.env(false));
        ASSERT_EQ(f.requests.size(), 1u);
        expectWorkbookDialog(f.requests[0], "Open");
        EXPECT_EQ(f.transferPaths, c.transferPaths);
        EXPECT_EQ(f.boxes, c.boxes);
    }
}

struct BackupCase {
    const char* name;
    Dialog dialog;
    std::string entered;
    std::vector<std::string> existing;
    bool answerYes;
    tu::Result<void> transfer;
    std::vector<std::string> transferPaths;
    std::vector<Box> boxes;
};

TEST(BackupCommand, DialogCompletionTransferAndBox) {
    // Built by the application's own function, so these cases pin when the question appears; its
    // wording has its own test below.
    const Box replaceDir = app::replaceQuestion("/d/progs.xlsx");
    // "/d/progs" becomes "/d/progs.xlsx". The look for an existing extension minds case, so
    // "/d/progs.XLSX" becomes "/d/progs.XLSX.xlsx". The question comes when completion changed the
    // name and the new name exists: in the replaced case the entered name exists too, but the
    // question names the completed one. A name kept as entered is not asked about again.
    const BackupCase cases[] = {
        {"cancelled", Dialog::cancel, "", {}, false, {}, {}, {}},
        {"dialog failed", Dialog::fail, "", {}, false, {}, {}, {}},
        {"empty path", Dialog::empty, "", {}, false, {}, {}, {}},
        {"name completed",
         Dialog::path,
         "/d/progs",
         {},
         false,
         {},
         {"/d/progs.xlsx"},
         {{Kind::info, "", "Programs seved to /d/progs.xlsx"}}},
        {"name kept",
         Dialog::path,
         "/d/progs.xlsx",
         {"/d/progs.xlsx"},  // the dialog asked about this one itself
         false,
         {},
         {"/d/progs.xlsx"},
         {{Kind::info, "", "Programs seved to /d/progs.xlsx"}}},
        {"other case of the extension",
         Dialog::path,
         "/d/progs.XLSX",
         {},
         false,
         {},
         {"/d/progs.XLSX.xlsx"},
         {{Kind::info, "", "Programs seved to /d/progs.XLSX.xlsx"}}},
        {"failed",
         Dialog::path,
         "/d/progs",
         {},
         false,
         tu::fail("open /dev/ttyUSB7: No such file or directory"),
         {"/d/progs.xlsx"},
         {{Kind::error, "Program backup error", "open /dev/ttyUSB7: No such file or directory"}}},
        {"completed name exists, replaced",
         Dialog::path,
         "/d/progs",
         {"/d/progs", "/d/progs.xlsx"},
         true,
         {},
         {"/d/progs.xlsx"},
         {replaceDir, {Kind::info, "", "Programs seved to /d/progs.xlsx"}}},
        {"completed name exists, kept",
         Dialog::path,
         "/d/progs",
         {"/d/progs.xlsx"},
         false,
         {},
         {},
         {replaceDir}},
    };
    for (const BackupCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fake f;
        f.dialog = c.dialog;
        f.dialogPath = c.entered;
        f.existing = c.existing;
        f.answerYes = c.answerYes;
        f.transfer = c.transfer;
        app::backup(f.env(true));
        ASSERT_EQ(f.requests.size(), 1u);
        expectWorkbookDialog(f.requests[0], "Save As");
        EXPECT_EQ(f.transferPaths, c.transferPaths);
        // Order counts too: in the replaced case the question must come before the done box.
        EXPECT_EQ(f.boxes, c.boxes);
    }
}

TEST(BackupCommand, ReplaceQuestionNamesTheCompletedFile) {
    // The directory has a dot and backslashes of its own. The title must quote the bare file name,
    // cut after the last backslash, while the text carries the full path.
    const Box q = app::replaceQuestion("C:\\data.old\\progs.xlsx");
    EXPECT_EQ(q.kind, Kind::question);
    EXPECT_NE(q.title.find("\u201cprogs.xlsx\u201d"), std::string::npos) << q.title;
    EXPECT_NE(q.text.find("C:\\data.old\\progs.xlsx"), std::string::npos) << q.text;
}

TEST(FileExists, Utf8Names) {
    const std::string dir = ::testing::TempDir();
    const std::string name = dir + "/gr\u00fc\u00dfe-\u043f\u0440\u043e\u0433.xlsx";
    // The file must be absent first, or the true answer below would prove nothing; the remove at
    // the end keeps the next run's start the same.
    EXPECT_FALSE(app::fileExists(name));
    FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(app::fileExists(name));
    std::remove(name.c_str());
}

}  // namespace
