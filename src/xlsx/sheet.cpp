// The sheet: its cells streamed from the archive into rows of texts by the listing
// rules, with the shared strings and the number formats applied.
#include "base/format.h"
#include "xlsx/parts.h"

namespace xlsx {

namespace {

using namespace read;

// The column of a cell reference such as "B7" or "b7"; false when it is not one.
bool cellColumn(std::string_view ref, uint32_t& col) {
    size_t i = 0;
    uint64_t c = 0;
    while (i < ref.size() && i < 4 &&
           ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        c = c * 26 + static_cast<uint64_t>((ref[i] | 0x20) - 'a' + 1);
        ++i;
    }
    uint64_t row;
    if (i == 0 || c > kMaxCols || !parseUint(ref.substr(i), row, kMaxRows) || row == 0) {
        return false;
    }
    col = static_cast<uint32_t>(c);
    return true;
}

// isMain for the hot path: the parser keeps each namespace URI in one place for the
// whole parse, so once recognised it is known by its address.
class MainNs {
  public:
    bool operator()(std::string_view ns) {
        if (known_ != nullptr && ns.data() == known_ && ns.size() == size_) return true;
        if (!isMain(ns)) return false;
        known_ = ns.data();
        size_ = ns.size();
        return true;
    }

  private:
    const char* known_ = nullptr;
    size_t size_ = 0;
};

class SheetHandler : public XmlHandler {
  public:
    SheetHandler(const SharedStringsHandler& sst, const Styles& styles)
        : sst_(sst), styles_(styles) {}

    // Rows by number: entry n - 1 is row n. Rows come in order in every real file, so
    // they are appended as they end; a row number seen again goes over its earlier cells.
    Rows rows;
    std::optional<tu::Error> error;

    bool start(std::string_view ns, std::string_view local, std::span<const XmlAttr> a) override {
        if (!main_(ns)) return true;
        if (local == "sheetData") {
            inData_ = true;
        } else if (!inData_) {
            // nothing outside <sheetData> is read
        } else if (local == "row" && !inRow_) {
            inRow_ = true;
            auto r = attr(a, "r");
            uint64_t n = rowNum_ + 1;
            if (r) {
                if (!parseUint(*r, n, UINT64_MAX / 10)) {
                    error = tu::Error{tu::fmt("invalid row number %q", *r)};
                    return false;
                }
            }
            if (n > kMaxRows) {
                error = tu::Error{"row number exceeds maximum limit"};
                return false;
            }
            // Row 0 is outside the listing: its cells are not looked at, and the rows
            // after it without a number count on from it.
            rowNum_ = static_cast<uint32_t>(n);
            col_ = 0;
            cells_.clear();
            present_.clear();
        } else if (local == "c" && inRow_ && !inCell_ && rowNum_ != 0) {
            inCell_ = true;
            auto r = attr(a, "r");
            if (r) {
                if (!cellColumn(*r, col_)) return stopAtRow();
            } else if (++col_ > kMaxCols) {
                return stopAtRow();
            }
            auto t = attr(a, "t").value_or("");
            type_ = t == "s"           ? Type::Shared
                    : t == "inlineStr" ? Type::Inline
                    : t == "str"       ? Type::Str
                                       : Type::Other;
            uint64_t s;
            style_ =
                parseUint(attr(a, "s").value_or(""), s, UINT32_MAX) ? static_cast<int64_t>(s) : -1;
            value_.clear();
            inV_ = hasF_ = hasIs_ = false;
            is_.reset();
        } else if (inCell_) {
            if (local == "v" && !hasIs_) {
                inV_ = true;
            } else if (local == "f") {
                hasF_ = true;
            } else if (local == "is") {
                hasIs_ = true;
            } else if (hasIs_) {
                is_.start(local);
            }
        }
        return true;
    }

    bool text(std::string_view s) override {
        if (inV_) {
            appendCapped(value_, s, kTextCap);
        } else if (hasIs_) {
            is_.add(s);
        }
        return true;
    }

    bool end(std::string_view ns, std::string_view local) override {
        if (!main_(ns)) return true;
        if (local == "sheetData") {
            inData_ = false;
        } else if (local == "row" && inRow_ && !inCell_) {
            inRow_ = false;
            if (!cells_.empty()) endRow();
        } else if (local == "c" && inCell_) {
            inCell_ = false;
            std::string text = cellText();
            if (!text.empty() || hasF_) {
                if (cells_.size() < col_) {
                    cells_.resize(col_);
                    present_.resize(col_);
                }
                cells_[col_ - 1] = std::move(text);
                present_[col_ - 1] = true;
            }
        } else if (local == "v") {
            inV_ = false;
        } else if (local == "is") {
            // keeps hasIs_: the cell has an inline string
        } else if (hasIs_) {
            is_.end(local);
        }
        return true;
    }

    // Drops the rows without a value at the end.
    void trim() {
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
    }

  private:
    enum class Type { Shared, Inline, Str, Other };

    void endRow() {
        if (rows.size() < rowNum_) rows.resize(rowNum_);
        auto& row = rows[rowNum_ - 1];
        if (row.empty()) {
            // exactly as many entries as the row has: no spare capacity kept per row
            row.reserve(cells_.size());
            for (auto& c : cells_) row.push_back(std::move(c));
            return;
        }
        // A row number seen twice: the later cells go over the earlier ones.
        if (row.size() < cells_.size()) row.resize(cells_.size());
        for (size_t k = 0; k < cells_.size(); ++k) {
            if (present_[k]) row[k] = std::move(cells_[k]);
        }
    }

    // A reference that cannot be read ends the listing: this row and everything after it
    // are dropped.
    bool stopAtRow() {
        if (rows.size() >= rowNum_) rows.resize(rowNum_ - 1);
        return false;
    }

    std::string cellText() {
        std::string text;
        switch (type_) {
            case Type::Shared: {
                uint64_t i;
                if (parseUint(value_, i, UINT64_MAX / 10) && i < sst_.ends.size()) {
                    text = sst_.at(i);
                } else {
                    text = value_;
                }
                break;
            }
            case Type::Inline:
                text = is_.any ? unescapeText(is_.text) : value_;
                break;
            case Type::Str:
                text = value_;
                break;
            case Type::Other:
                text = roundStored(value_);
                break;
        }
        if (style_ >= 0 && static_cast<uint64_t>(style_) < styles_.xfs.size()) {
            int id = styles_.xfs[static_cast<size_t>(style_)];
            auto code = styles_.codes.find(static_cast<uint64_t>(id));
            text = applyFormat(text, id, code == styles_.codes.end() ? "" : code->second,
                               styles_.date1904);
        }
        return text;
    }

    const SharedStringsHandler& sst_;
    const Styles& styles_;
    MainNs main_;
    bool inData_ = false, inRow_ = false, inCell_ = false, inV_ = false;
    bool hasF_ = false, hasIs_ = false;
    uint32_t rowNum_ = 0, col_ = 0;
    Type type_ = Type::Other;
    std::string value_;
    int64_t style_ = -1;
    StringItem is_;
    std::vector<std::string> cells_;
    std::vector<bool> present_;
};

}  // namespace

tu::Result<Rows> Workbook::rows(std::string_view sheet) const {
    const ZipEntry* entry = nullptr;
    for (const auto& s : list_) {
        if (s.name == sheet) {
            entry = s.part.empty() ? nullptr : zip_.find(s.part);
            break;
        }
    }
    if (entry == nullptr) return tu::fail(tu::fmt("sheet %s is not exist", sheet));

    Styles styles;
    styles.date1904 = date1904_;
    if (const ZipEntry* e = styles_.empty() ? nullptr : zip_.find(styles_)) {
        if (auto err = readStyles(zip_, *e, styles)) {
            warnings_.push_back(err->error.text);  // cells then keep their texts unformatted
        }
    }
    SharedStringsHandler sst;
    if (const ZipEntry* e = sharedStrings_.empty() ? nullptr : zip_.find(sharedStrings_)) {
        if (auto err = parsePart(zip_, *e, sst)) return tu::fail(err->error);
        if (sst.tooLarge) return tu::fail("shared strings table is too large");
    }

    SheetHandler h(sst, styles);
    if (auto err = parsePart(zip_, *entry, h)) return tu::fail(err->error);
    if (h.error) return tu::fail(*h.error);
    h.trim();
    return std::move(h.rows);
}

}  // namespace xlsx
