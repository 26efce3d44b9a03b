// The Win32 file dialogs: the common file-open and file-save dialogs.
#include <windows.h>
// The common dialogs headers need the types of windows.h first.
#include <cderr.h>
#include <commdlg.h>

#include <array>
#include <optional>
#include <string>

#include "base/format.h"
#include "base/utf.h"
#include "ui/filedialog.h"
#include "ui/filedialog_text.h"
#include "ui/win32/uipriv.h"

using namespace uipriv;

namespace ui {

namespace {

FileDialogResult runFileDialog(const FileDialogRequest& req, uiWindow* owner, bool open) {
    if (quitting) return std::nullopt;
    const std::wstring title = tu::toWide(req.title);
    const std::wstring dir = tu::toWide(req.startDir);
    const std::wstring filter = filterString(req.filters);
    std::array<wchar_t, kPathBufferUnits> buffer{};  // no preset name

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner != nullptr ? owner->hwnd : nullptr;
    ofn.lpstrFilter = req.filters.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
    ofn.lpstrTitle = title.c_str();
    // The process keeps its current folder: a folder the user picked once (a USB
    // stick, say) is not held open for the rest of the run.
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    ofn.Flags |= open ? OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST : OFN_OVERWRITEPROMPT;

    if (!(open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn))) {
        DWORD err = CommDlgExtendedError();
        if (err == 0) return std::nullopt;  // cancelled
        if (err == FNERR_BUFFERTOOSMALL) return tu::fail("the chosen path is too long");
        return tu::fail(tu::fmt("the file dialog failed with error %d", static_cast<int>(err)));
    }
    std::optional<std::wstring> path = pathInBuffer(buffer);
    if (!path) return tu::fail("the chosen path is too long");
    return std::optional<std::string>(tu::toUtf8(*path));
}

}  // namespace

FileDialogResult openFileDialog(const FileDialogRequest& req, uiWindow* owner) {
    return runFileDialog(req, owner, true);
}

FileDialogResult saveFileDialog(const FileDialogRequest& req, uiWindow* owner) {
    return runFileDialog(req, owner, false);
}

}  // namespace ui
