/*
 * Appends ".xlsx" by an exact, case-sensitive match: "a.xls" becomes "a.xls.xlsx", "a.XLSX"
 * becomes "a.XLSX.xlsx".
 */
#include "program/xlsxname.h"

namespace progs {

std::string completeXlsxName(const std::string& path) {
    size_t sep = path.find_last_of("/\\");
    size_t elem = sep == std::string::npos ? 0 : sep + 1;
    size_t dot = path.rfind('.');
    // A dot in a folder's name is no extension: "v1.2/devA" has its last dot before `elem`.
    bool hasExt = dot != std::string::npos && dot >= elem;
    if (hasExt && path.compare(dot, std::string::npos, ".xlsx") == 0) return path;
    return path + ".xlsx";
}

}  // namespace progs
