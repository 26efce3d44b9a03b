// The sheet: its cells streamed from the archive into rows of texts by the listing
// rules, with the shared strings and the number formats applied.
#include "base/format.h"
#include "xlsx/parts.h"

namespace xlsx {

namespace {

using namespace read;

// What a cell reference such as "B7" or "b7" names.
enum class CellRef {
    column,  // a column of the sheet, given to `col`
    past,    // a column after the last one a sheet has (XFE7, ZZZ7), not kept
    bad,     // no cell reference
};
CellRef cellColumn(std::string_view ref, uint32_t& col) {
    size_t i = 0;
    uint64_t c = 0;
    while (i < ref.size() && i < 4 &&
           ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        c = c * 26 + static_cast<uint64_t>((ref[i] | 0x20) - 'a' + 1);
        ++i;
    }
    uint64_t row;
    if (i == 0 || !parseUint(ref.substr(i), row, kMaxRows) || row == 0) return CellRef::bad;
    if (c > kMaxCols) return CellRef::past;
    col = static_cast<uint32_t>(c);
    return CellRef::column;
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
    // The shared strings' texts go into `rows`, which the cells then refer to.
    SheetHandler(SharedStringsHandler& sst, const Styles& styles) : sst_(sst), styles_(styles) {
        rows.setShared(std::move(sst.pool));
    }

    // Row i is sheet row i + 1. Rows come in order in every real file, so they are
    // appended as they end; a row number seen again goes over its earlier cells.
    RowTable rows;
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
            rowCut_ = false;
        } else if (local == "c" && inRow_ && !inCell_ && rowNum_ != 0) {
            inCell_ = true;
            auto r = attr(a, "r");
            CellRef ref = CellRef::column;
            if (r) {
                ref = cellColumn(*r, col_);
                if (ref == CellRef::bad) return stopAtRow();
            } else if (++col_ > kMaxCols) {
                ref = CellRef::past;
            }
            // A cell past the sheet's last column is not kept; its row says so.
            pastLast_ = ref == CellRef::past;
            rowCut_ = rowCut_ || pastLast_;
            auto t = attr(a, "t").value_or("");
            type_ = t == "s"           ? Type::Shared
                    : t == "inlineStr" ? Type::Inline
                    : t == "str"       ? Type::Str
                                       : Type::Other;
            uint64_t s;
            style_ =
                parseUint(attr(a, "s").value_or(""), s, UINT32_MAX) ? static_cast<int64_t>(s) : -1;
            value_.clear();
            inV_ = hasV_ = hasF_ = hasIs_ = false;
            is_.reset();
        } else if (inCell_) {
            if (local == "v" && !hasIs_) {
                inV_ = hasV_ = true;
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
            if (!cells_.empty() || rowCut_) endRow();
        } else if (local == "c" && inCell_) {
            inCell_ = false;
            endCell();
        } else if (local == "v") {
            inV_ = false;
        } else if (local == "is") {
            // keeps hasIs_: the cell has an inline string
        } else if (hasIs_) {
            is_.end(local);
        }
        return true;
    }

  private:
    enum class Type { Shared, Inline, Str, Other };

    void endRow() {
        if (rows.size() < rowNum_) {
            // Rows without a cell before this one are empty.
            while (rows.size() + 1 < rowNum_) rows.addRow({});
            rows.addRow(cells_);
        } else {
            rows.overlay(rowNum_ - 1, cells_, present_);
        }
        if (rowCut_) rows.markCut(rowNum_ - 1);
    }

    // A reference that cannot be read ends the listing: this row and everything after it
    // are dropped.
    bool stopAtRow() {
        rows.truncate(rowNum_ - 1);
        return false;
    }

    // The cell's text into the table: a shared string by reference, any other text
    // copied. A cell without a value adds nothing.
    void endCell() {
        if (pastLast_) return;
        RowTable::Cell cell = 0;
        std::string_view text;
        bool shared = false;
        size_t at = 0;
        switch (type_) {
            case Type::Shared: {
                uint64_t i;
                if (parseUint(value_, i, UINT64_MAX / 10) && i < sst_.ends.size()) {
                    at = i == 0 ? 0 : sst_.ends[i - 1];
                    text = std::string_view(rows.sharedText()).substr(at, sst_.ends[i] - at);
                    shared = true;
                } else {
                    text = value_;
                }
                break;
            }
            case Type::Inline:
                if (is_.any) {
                    scratch_ = unescapeText(is_.text);
                    text = scratch_;
                } else {
                    text = value_;
                }
                break;
            case Type::Str:
                text = value_;
                break;
            case Type::Other:
                scratch_ = roundStored(value_);
                text = scratch_;
                break;
        }
        std::optional<std::string> f;
        if (style_ >= 0 && static_cast<uint64_t>(style_) < styles_.xfs.size()) {
            int id = styles_.xfs[static_cast<size_t>(style_)];
            auto code = styles_.codes.find(static_cast<uint64_t>(id));
            f = formatted(text, id, code == styles_.codes.end() ? "" : code->second,
                          styles_.date1904);
            if (f) text = *f, shared = false;
        }
        if (text.empty() && !hasF_) return;
        // No value, or an empty one that only a text result may be (some writers put an
        // empty <v/> where they computed nothing).
        if (hasF_ && !hasIs_ && value_.empty() && (!hasV_ || type_ != Type::Str))
            rows.markUnsaved(rowNum_ - 1, col_ - 1);
        cell = shared ? rows.shared(at, text.size()) : rows.own(text);
        if (cells_.size() < col_) {
            cells_.resize(col_);
            present_.resize(col_);
        }
        cells_[col_ - 1] = cell;
        present_[col_ - 1] = 1;
    }

    const SharedStringsHandler& sst_;
    const Styles& styles_;
    MainNs main_;
    bool inData_ = false, inRow_ = false, inCell_ = false, inV_ = false;
    bool hasF_ = false, hasIs_ = false, hasV_ = false;
    bool pastLast_ = false;  // the cell is past the sheet's last column
    bool rowCut_ = false;    // the row has such a cell
    uint32_t rowNum_ = 0, col_ = 0;
    Type type_ = Type::Other;
    std::string value_, scratch_;
    int64_t style_ = -1;
    StringItem is_;
    std::vector<RowTable::Cell> cells_;  // this row's, by column; 0 is the empty text
    std::vector<uint8_t> present_;       // whether the row has a cell in column k + 1
};

}  // namespace

tu::Result<RowTable> Workbook::rows(std::string_view sheet) const {
    const ZipEntry* entry = nullptr;
    for (const auto& s : list_) {
        if (s.name == sheet) {
            entry = s.part.empty() ? nullptr : zip_.find(s.part);
            break;
        }
    }
    if (entry == nullptr) return tu::fail(tu::fmt("sheet %s is not exist", sheet));

    static const Styles kUnformatted;
    const Styles& styles = styles_ ? *styles_ : kUnformatted;
    SharedStringsHandler sst;
    if (const ZipEntry* e = sharedStrings_.empty() ? nullptr : zip_.find(sharedStrings_)) {
        if (auto err = parsePart(zip_, *e, sst)) return tu::fail(err->error);
        if (sst.tooLarge) return tu::fail("shared strings table is too large");
    }

    SheetHandler h(sst, styles);
    if (auto err = parsePart(zip_, *entry, h)) return tu::fail(err->error);
    if (h.error) return tu::fail(*h.error);
    h.rows.finish();
    return std::move(h.rows);
}

}  // namespace xlsx
