#include "cli/cli.h"

namespace cli {

std::string jsonString(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string j = "\"";
    for (unsigned char ch : text) {
        switch (ch) {
            case '"':
                j += "\\\"";
                break;
            case '\\':
                j += "\\\\";
                break;
            case '\b':
                j += "\\b";
                break;
            case '\f':
                j += "\\f";
                break;
            case '\n':
                j += "\\n";
                break;
            case '\r':
                j += "\\r";
                break;
            case '\t':
                j += "\\t";
                break;
            default:
                if (ch < 0x20) {
                    j += "\\u00";
                    j += kHex[ch >> 4];
                    j += kHex[ch & 15];
                } else {
                    j += static_cast<char>(ch);
                }
        }
    }
    return j + '"';
}

std::string jsonRows(const std::vector<std::vector<std::string>>& rows) {
    std::string j = "[";
    for (size_t r = 0; r < rows.size(); ++r) {
        j += r ? ",[" : "[";
        for (size_t c = 0; c < rows[r].size(); ++c) {
            if (c) j += ',';
            j += jsonString(rows[r][c]);
        }
        j += ']';
    }
    return j + "]";
}

}  // namespace cli
