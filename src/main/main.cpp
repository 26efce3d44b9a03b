// talven-unit: the operator's window with its three buttons.
#include <string>

#include "main/commands.h"
#include "progs/portopt.h"
#include "progs/progs.h"
#include "ui/filedialog.h"
#include "ui/ui.h"

namespace {

// Lives from setupUI to the end of the run; null once the window is destroyed.
uiWindow* mainWindow = nullptr;

bool showBox(const app::Box& box) {
    switch (box.kind) {
        case app::Box::Kind::info:
            uiMsgBox(mainWindow, box.title.c_str(), box.text.c_str());
            return false;
        case app::Box::Kind::error:
            uiMsgBoxError(mainWindow, box.title.c_str(), box.text.c_str());
            return false;
        case app::Box::Kind::question:
            return uiMsgBoxQuestion(mainWindow, box.title.c_str(), box.text.c_str()) != 0;
    }
    return false;
}

const app::Env& windowEnv() {
    static const app::Env env{
        .openDialog = ui::openFileDialog,
        .saveDialog = ui::saveFileDialog,
        .show = showBox,
        .fileExists = app::fileExists,
        .getProgs = progs::getProgs,
        .setProgs = progs::setProgs,
        .completeName = progs::completeXlsxName,
    };
    return env;
}

void onUpload(uiButton*, void*) {
    app::upload(windowEnv());
}

void onBackup(uiButton*, void*) {
    app::backup(windowEnv());
}

void onExit(uiButton*, void*) {
    uiQuit();
}

int onClosing(uiWindow*, void*) {
    uiQuit();
    mainWindow = nullptr;  // destroyed as soon as this returns
    return 1;
}

// Log-off or shut-down.
int onShouldQuit(void*) {
    if (mainWindow != nullptr) {
        uiControlDestroy(uiControl(mainWindow));
        mainWindow = nullptr;
    }
    return 1;
}

void setupUI(void*) {
    mainWindow = uiNewWindow("Talven Unit", 320, 160, 1);
    uiWindowOnClosing(mainWindow, onClosing, nullptr);
    uiOnShouldQuit(onShouldQuit, nullptr);

    uiBox* box = uiNewVerticalBox();
    uiBoxSetPadded(box, 1);

    uiButton* upload = uiNewButton("Upload programs");
    uiButtonOnClicked(upload, onUpload, nullptr);
    uiButton* backup = uiNewButton("Backup programs");
    uiButtonOnClicked(backup, onBackup, nullptr);
    uiButton* exit = uiNewButton("Exit");
    uiButtonOnClicked(exit, onExit, nullptr);

    uiBoxAppend(box, uiControl(upload), 1);
    uiBoxAppend(box, uiControl(backup), 1);
    uiBoxAppend(box, uiControl(exit), 1);
    uiWindowSetChild(mainWindow, uiControl(box));
    uiWindowSetMargined(mainWindow, 1);
    uiControlShow(uiControl(mainWindow));
}

}  // namespace

int main(int argc, char** argv) {
    // The command line is read at the first port choice, not now: a faulty one must
    // not keep the window from appearing.
    progs::setPortOptionSource([argc, argv] { return progs::parsePortOption(argc, argv); });

    uiInitOptions options{};
    if (const char* err = uiInit(&options)) {
        uiFreeInitError(err);  // no display: end quietly
        return 0;
    }
    uiQueueMain(setupUI, nullptr);
    uiMain();
    return 0;
}
