// What the files of the workbook reader share: the namespaces they look for, attribute
// and number helpers, capped texts, string items, and streaming one part of the
// package through the XML reader. Small helpers stay inline: the sheet calls them for
// every cell.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/ns.h"
#include "xlsx/workbook.h"
#include "xlsx/xml.h"

namespace xlsx::read {

// Transitional and strict namespaces of the parts the reader looks into.
inline bool isMain(std::string_view uri) {
    return uri == ns::kMain || uri == ns::kMainStrict;
}
inline bool isRelAttr(std::string_view uri) {
    return uri == ns::kRel || uri == ns::kRelStrict;
}
inline bool isPackageRels(std::string_view uri) {
    return uri == ns::kPackageRels;
}

inline std::optional<std::string_view> attr(std::span<const XmlAttr> attrs, std::string_view local,
                                            bool (*ns)(std::string_view) = nullptr) {
    for (const auto& a : attrs) {
        if (a.local == local && (ns ? ns(a.ns) : a.ns.empty())) return a.value;
    }
    return std::nullopt;
}

inline bool parseUint(std::string_view s, uint64_t& v, uint64_t max) {
    if (s.empty() || s.size() > 19) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v <= max;
}

// Appends to a text being collected, never beyond `cap` bytes and never cutting a
// UTF-8 sequence.
inline void appendCapped(std::string& to, std::string_view piece, size_t cap) {
    if (to.size() >= cap) return;
    if (to.size() + piece.size() > cap) {
        size_t n = cap - to.size();
        while (n > 0 && (static_cast<unsigned char>(piece[n]) & 0xC0) == 0x80) --n;
        piece = piece.substr(0, n);
    }
    to.append(piece);
}

// Longest text kept for one cell: the format's limit is 32767 characters.
inline constexpr size_t kTextCap = 4 * kMaxCellBytes;

// Collects the texts of the <t> elements of a string item, rich-text runs included and
// phonetic runs (<rPh>) left out.
struct StringItem {
    std::string text;
    int rPh = 0;
    bool inT = false;
    bool any = false;

    void reset() { text.clear(), rPh = 0, inT = false, any = false; }
    void start(std::string_view local) {
        if (local == "rPh") ++rPh;
        if (local == "t" && rPh == 0) inT = any = true;
    }
    void end(std::string_view local) {
        if (local == "rPh") --rPh;
        if (local == "t") inT = false;
    }
    void add(std::string_view s) {
        if (inT) appendCapped(text, s, kTextCap);
    }
};

// Streams one part of the archive through the XML reader. Errors of the archive and
// of the XML are told apart, as the callers treat them differently.
struct PartError {
    tu::Error error;
    bool archive;
};
std::optional<PartError> parsePart(const ZipReader& zip, const ZipEntry& e, XmlHandler& h);

// The shared string table, held as one pool of texts and the end of each. The sheet's
// row table takes the pool over, and its cells refer into it.
class SharedStringsHandler : public XmlHandler {
  public:
    std::string pool;
    std::vector<size_t> ends;
    bool tooLarge = false;

    bool start(std::string_view ns, std::string_view local, std::span<const XmlAttr>) override;
    bool text(std::string_view s) override;
    bool end(std::string_view ns, std::string_view local) override;

  private:
    bool in_ = false;
    StringItem item_;
};

// What the cells need of the styles part and the workbook: the format number of each
// cell format, the codes the style sheet defines, and the date system.
struct Styles {
    std::map<uint64_t, std::string> codes;
    std::vector<int> xfs;
    bool date1904 = false;
};
// The text of a cell under the number format `id` (see applyFormat); nothing when the
// format leaves it as it is.
std::optional<std::string> formatted(std::string_view text, int id, std::string_view code,
                                     bool date1904);
// Fills the codes and cell formats from the styles part.
std::optional<PartError> readStyles(const ZipReader& zip, const ZipEntry& e, Styles& styles);

}  // namespace xlsx::read
