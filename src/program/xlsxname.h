// A backup's file name, completed.
#pragma once

#include <string>

namespace progs {

// The backup file name completed with ".xlsx" unless its extension is exactly that
// (program/xlsxname.cpp).
std::string completeXlsxName(const std::string& path);

}  // namespace progs
