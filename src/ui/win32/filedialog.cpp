// The Win32 file dialogs: the common file-open and file-save dialogs, and for an open
// dialog that offers a place of its own the shell's item dialog (IFileOpenDialog),
// since only that one takes places.
#include <windows.h>
// The common dialogs and shell headers need the types of windows.h first.
#include <cderr.h>
#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/syserr.h"
#include "base/utf.h"
#include "ui/filedialog.h"
#include "ui/filedialog_text.h"
#include "ui/win32/uipriv.h"

using namespace uipriv;

namespace ui {

namespace {

// A COM interface pointer released when it goes.
template <class T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p != nullptr) p->Release();
    }
    T* operator->() const { return p; }
};

// COM on this thread while a dialog runs (single-threaded, as the shell's dialogs want).
struct ComScope {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComScope() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

// The shell item of a folder given by a UTF-8 path, relative ones from the current folder.
HRESULT folderItem(const std::string& path, Com<IShellItem>& item) {
    std::wstring full(kPathBufferUnits * 4, L'\0');
    DWORD n = GetFullPathNameW(tu::toWide(path).c_str(), static_cast<DWORD>(full.size()),
                               full.data(), nullptr);
    if (n == 0 || n >= full.size()) return E_FAIL;
    full.resize(n);
    return SHCreateItemFromParsingName(full.c_str(), nullptr, IID_PPV_ARGS(&item.p));
}

// The user's Documents folder; empty where the system names none.
std::string documentsFolder() {
    PWSTR p = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &p))) folder = tu::toUtf8(p);
    CoTaskMemFree(p);
    return folder;
}

// The folder a dialog starts in: the request's, or the user's Documents.
std::string startFolder(const FileDialogRequest& req) {
    return req.startDir.empty() ? documentsFolder() : req.startDir;
}

// The open dialog with the request's place among its places; nothing when the system
// has no item dialog, so that the common one shows instead.
std::optional<FileDialogResult> runItemDialog(const FileDialogRequest& req, uiWindow* owner) {
    ComScope com;
    if (FAILED(com.hr) && com.hr != RPC_E_CHANGED_MODE) return std::nullopt;
    Com<IFileOpenDialog> d;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&d.p)))) {
        return std::nullopt;
    }
    d->SetTitle(tu::toWide(req.title).c_str());
    const std::vector<FilterSpec> specs = filterSpecs(req.filters);
    std::vector<COMDLG_FILTERSPEC> types;
    for (const FilterSpec& f : specs) types.push_back({f.name.c_str(), f.patterns.c_str()});
    if (!types.empty()) {
        d->SetFileTypes(static_cast<UINT>(types.size()), types.data());
        d->SetFileTypeIndex(1);
    }
    FILEOPENDIALOGOPTIONS options = 0;
    d->GetOptions(&options);
    // As the common dialog: existing local files only, and the process keeps its
    // current folder.
    d->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST |
                  FOS_NOCHANGEDIR);
    if (const std::string dir = startFolder(req); !dir.empty()) {
        Com<IShellItem> start;
        if (SUCCEEDED(folderItem(dir, start))) d->SetFolder(start.p);
    }
    {
        // A place that cannot be added (a folder gone meanwhile) is left out.
        Com<IShellItem> place;
        if (SUCCEEDED(folderItem(req.place->folder, place))) d->AddPlace(place.p, FDAP_TOP);
    }
    HRESULT hr = d->Show(owner != nullptr ? owner->hwnd : nullptr);
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return FileDialogResult(std::nullopt);
    auto failed = [](HRESULT code) {
        return FileDialogResult(tu::fail(tu::sysError(static_cast<long>(code), "file dialog")));
    };
    if (FAILED(hr)) return failed(hr);
    Com<IShellItem> chosen;
    if (FAILED(hr = d->GetResult(&chosen.p))) return failed(hr);
    PWSTR name = nullptr;
    if (FAILED(hr = chosen->GetDisplayName(SIGDN_FILESYSPATH, &name))) {
        return FileDialogResult(tu::fail("the chosen file is not on a local disk"));
    }
    std::string path = tu::toUtf8(name);
    CoTaskMemFree(name);
    return FileDialogResult(std::optional<std::string>(std::move(path)));
}

FileDialogResult runFileDialog(const FileDialogRequest& req, uiWindow* owner, bool open) {
    if (quitting) return std::nullopt;
    if (open && req.place) {
        if (auto r = runItemDialog(req, owner)) return std::move(*r);
    }
    const std::wstring title = tu::toWide(req.title);
    const std::wstring dir = tu::toWide(startFolder(req));
    const std::wstring filter = filterString(req.filters);
    std::array<wchar_t, kPathBufferUnits> buffer{};
    // The save dialog's suggested name, where it fits; the dialog starts with it.
    if (!open) {
        const std::wstring name = tu::toWide(req.name);
        if (name.size() < buffer.size()) std::copy(name.begin(), name.end(), buffer.begin());
    }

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
