/*
 * Turns texts and row tables into JSON. Both entry points build on appendJson, which adds to a
 * string its caller owns, so jsonRows can fill one buffer across many cells, hand it to the sink
 * when it is large enough and go on with it emptied. Nothing is kept between calls.
 */
#include "cli/cli.h"

namespace cli {

namespace {

// Appends `text` as a JSON string: the runs that need no escape in one piece each.
void appendJson(std::string& j, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    j += '"';
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch >= 0x20 && ch != '"' && ch != '\\') continue;
        // Closes the run before the escaped character: for a"b the quote is at i = 1, so `a` is
        // appended and the next run starts at 2.
        j.append(text.substr(run, i - run));
        run = i + 1;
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
                j += "\\u00";
                j += kHex[ch >> 4];
                j += kHex[ch & 15];
        }
    }
    j.append(text.substr(run));
    j += '"';
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string j;
    appendJson(j, text);
    return j;
}

void jsonRows(const xlsx::RowTable& rows, const std::function<void(const std::string&)>& sink) {
    constexpr size_t kPiece = 64 * 1024;
    std::string j = "[";
    for (size_t r = 0; r < rows.size(); ++r) {
        j += r ? ",[" : "[";
        const xlsx::RowTable::Row row = rows[r];
        for (size_t c = 0; c < row.size(); ++c) {
            if (c) j += ',';
            appendJson(j, row[c]);
            // Tested after a whole text, so a piece can pass kPiece by nearly that text's length,
            // but no escape or UTF-8 sequence is split between pieces.
            if (j.size() >= kPiece) {
                sink(j);
                j.clear();
            }
        }
        j += ']';
    }
    j += ']';
    // Runs for an empty table too, which gives the sink "[]".
    sink(j);
}

}  // namespace cli
