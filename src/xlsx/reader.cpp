// The workbook reader: parts found through the package relationships, sheets listed in
// tab order, and a sheet's cells streamed from the archive into rows of texts.
#include <map>
#include <optional>

#include "base/format.h"
#include "xlsx/fs.h"
#include "xlsx/ns.h"
#include "xlsx/workbook.h"
#include "xlsx/xml.h"

namespace xlsx {

namespace {

// Transitional and strict namespaces of the parts the reader looks into.
bool isMain(std::string_view uri) {
    return uri == ns::kMain || uri == ns::kMainStrict;
}
bool isRelAttr(std::string_view uri) {
    return uri == ns::kRel || uri == ns::kRelStrict;
}
bool isPackageRels(std::string_view uri) {
    return uri == ns::kPackageRels;
}

// The relationship types are URIs ending in the kind of part, in either namespace.
bool hasType(std::string_view type, std::string_view kind) {
    return type.size() > kind.size() && type.ends_with(kind) &&
           type[type.size() - kind.size() - 1] == '/';
}

std::optional<std::string_view> attr(std::span<const XmlAttr> attrs, std::string_view local,
                                     bool (*ns)(std::string_view) = nullptr) {
    for (const auto& a : attrs) {
        if (a.local == local && (ns ? ns(a.ns) : a.ns.empty())) return a.value;
    }
    return std::nullopt;
}

bool parseUint(std::string_view s, uint64_t& v, uint64_t max) {
    if (s.empty() || s.size() > 19) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v <= max;
}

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

// Appends to a text being collected, never beyond `cap` bytes and never cutting a
// UTF-8 sequence.
void appendCapped(std::string& to, std::string_view piece, size_t cap) {
    if (to.size() >= cap) return;
    if (to.size() + piece.size() > cap) {
        size_t n = cap - to.size();
        while (n > 0 && (static_cast<unsigned char>(piece[n]) & 0xC0) == 0x80) --n;
        piece = piece.substr(0, n);
    }
    to.append(piece);
}

// Longest text kept for one cell: the format's limit is 32767 characters.
constexpr size_t kTextCap = 4 * kMaxCellBytes;
// Bounds of the shared string table held in memory.
constexpr size_t kMaxStringBytes = size_t{128} << 20;
constexpr size_t kMaxStrings = size_t{4} << 20;

std::string dirOf(std::string_view part) {
    size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target relative to the part that holds it (or absolute, from the
// package root), with "." and ".." resolved.
std::string resolve(std::string_view base, std::string_view target) {
    std::string path =
        target.starts_with('/') ? std::string(target.substr(1)) : dirOf(base) + std::string(target);
    std::vector<std::string> segs;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string seg = path.substr(at, slash - at);
        if (seg == "..") {
            if (!segs.empty()) segs.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segs.push_back(seg);
        }
        at = slash + 1;
    }
    std::string out;
    for (const auto& s : segs) out += (out.empty() ? "" : "/") + s;
    return out;
}

std::string relsOf(std::string_view part) {
    size_t slash = part.rfind('/');
    std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return dirOf(part) + "_rels/" + std::string(name) + ".rels";
}

struct Rel {
    std::string id, type, target;
};

class RelsHandler : public XmlHandler {
  public:
    std::vector<Rel> rels;
    bool start(std::string_view ns, std::string_view local, std::span<const XmlAttr> a) override {
        if (isPackageRels(ns) && local == "Relationship") {
            if (attr(a, "TargetMode").value_or("") == "External") return true;
            rels.push_back({std::string(attr(a, "Id").value_or("")),
                            std::string(attr(a, "Type").value_or("")),
                            std::string(attr(a, "Target").value_or(""))});
        }
        return true;
    }
    bool end(std::string_view, std::string_view) override { return true; }
};

class WorkbookHandler : public XmlHandler {
  public:
    struct Entry {
        std::string name, rid;
    };
    std::vector<Entry> sheets;
    bool date1904 = false;
    bool start(std::string_view ns, std::string_view local, std::span<const XmlAttr> a) override {
        if (!isMain(ns)) return true;
        if (local == "sheet") {
            sheets.push_back({std::string(attr(a, "name").value_or("")),
                              std::string(attr(a, "id", isRelAttr).value_or(""))});
        } else if (local == "workbookPr") {
            auto v = attr(a, "date1904").value_or("");
            date1904 = v == "1" || v == "true";
        }
        return true;
    }
    bool end(std::string_view, std::string_view) override { return true; }
};

class StylesHandler : public XmlHandler {
  public:
    std::map<uint64_t, std::string> codes;
    std::vector<int> xfs;  // format number of each cell format
    bool start(std::string_view ns, std::string_view local, std::span<const XmlAttr> a) override {
        if (!isMain(ns)) return true;
        uint64_t id = 0;
        if (local == "numFmts") {
            inNumFmts_ = true;
        } else if (local == "numFmt" && inNumFmts_) {
            // only the style sheet's list defines formats; those of the differential
            // formats (<dxfs>, for conditional formatting) never apply to a cell
            if (parseUint(attr(a, "numFmtId").value_or(""), id, 1u << 30)) {
                codes[id] = std::string(attr(a, "formatCode").value_or(""));
            }
        } else if (local == "cellXfs") {
            inXfs_ = true;
        } else if (local == "xf" && inXfs_) {
            xfs.push_back(parseUint(attr(a, "numFmtId").value_or("0"), id, 1u << 30)
                              ? static_cast<int>(id)
                              : 0);
        }
        return true;
    }
    bool end(std::string_view ns, std::string_view local) override {
        if (isMain(ns) && local == "cellXfs") inXfs_ = false;
        if (isMain(ns) && local == "numFmts") inNumFmts_ = false;
        return true;
    }

  private:
    bool inXfs_ = false, inNumFmts_ = false;
};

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

class SharedStringsHandler : public XmlHandler {
  public:
    std::string pool;
    std::vector<size_t> ends;
    bool tooLarge = false;

    bool start(std::string_view ns, std::string_view local, std::span<const XmlAttr>) override {
        if (!isMain(ns)) return true;
        if (local == "si") {
            in_ = true;
            item_.reset();
        } else if (in_) {
            item_.start(local);
        }
        return true;
    }
    bool text(std::string_view s) override {
        if (in_) item_.add(s);
        return true;
    }
    bool end(std::string_view ns, std::string_view local) override {
        if (!isMain(ns)) return true;
        if (local == "si" && in_) {
            in_ = false;
            pool += unescapeText(item_.text);
            ends.push_back(pool.size());
            if (pool.size() > kMaxStringBytes || ends.size() > kMaxStrings) {
                tooLarge = true;
                return false;
            }
        } else if (in_) {
            item_.end(local);
        }
        return true;
    }
    std::string_view at(size_t i) const {
        size_t b = i == 0 ? 0 : ends[i - 1];
        return std::string_view(pool).substr(b, ends[i] - b);
    }

  private:
    bool in_ = false;
    StringItem item_;
};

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

struct Styles {
    std::map<uint64_t, std::string> codes;
    std::vector<int> xfs;
    bool date1904 = false;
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

// Streams one part of the archive through the XML reader. Errors of the archive and
// of the XML are told apart, as the callers treat them differently.
struct PartError {
    tu::Error error;
    bool archive;
};

std::optional<PartError> parsePart(const ZipReader& zip, const ZipEntry& e, XmlHandler& h) {
    XmlParser p(h);
    std::optional<tu::Error> xmlError;
    auto r = zip.read(e, [&](std::string_view piece) {
        if (auto f = p.feed(piece); !f) {
            xmlError = f.error();
            return false;
        }
        return !p.stopped();
    });
    if (xmlError) return PartError{tu::Error{e.name + ": " + xmlError->text}, false};
    if (!r) return PartError{r.error(), true};
    if (auto f = p.finish(); !f) return PartError{tu::Error{e.name + ": " + f.error().text}, false};
    return std::nullopt;
}

}  // namespace

tu::Result<Workbook> Workbook::open(const std::string& path) {
    auto data = readFile(path);
    if (!data) return tu::fail(data.error());
    return fromBytes(std::move(*data));
}

tu::Result<Workbook> Workbook::fromBytes(std::string data) {
    auto zip = ZipReader::open(std::move(data));
    if (!zip) return tu::fail(zip.error());
    Workbook wb(std::move(*zip));
    if (auto r = wb.load(); !r) return tu::fail(r.error());
    return wb;
}

// Finds the workbook part and its sheets. A part that is not well-formed is a warning
// and treated as absent; a part the archive cannot give is an error.
tu::Result<void> Workbook::load() {
    auto relsOfPart = [&](const std::string& part) -> tu::Result<std::vector<Rel>> {
        const ZipEntry* e = zip_.find(relsOf(part));
        if (e == nullptr) return std::vector<Rel>{};
        RelsHandler h;
        if (auto err = parsePart(zip_, *e, h)) {
            if (err->archive) return tu::fail(err->error);
            warnings_.push_back(err->error.text);
            return std::vector<Rel>{};
        }
        return std::move(h.rels);
    };
    auto root = relsOfPart("");
    if (!root) return tu::fail(root.error());
    std::string part;
    for (const auto& r : *root) {
        if (hasType(r.type, "officeDocument")) {
            part = resolve("", r.target);
            break;
        }
    }
    const ZipEntry* wbEntry = part.empty() ? nullptr : zip_.find(part);
    if (wbEntry == nullptr) return {};

    WorkbookHandler wh;
    if (auto err = parsePart(zip_, *wbEntry, wh)) {
        if (err->archive) return tu::fail(err->error);
        warnings_.push_back(err->error.text);
        return {};
    }
    date1904_ = wh.date1904;
    auto rels = relsOfPart(part);
    if (!rels) return tu::fail(rels.error());
    for (const auto& r : *rels) {
        if (hasType(r.type, "sharedStrings") && sharedStrings_.empty()) {
            sharedStrings_ = resolve(part, r.target);
        } else if (hasType(r.type, "styles") && styles_.empty()) {
            styles_ = resolve(part, r.target);
        }
    }
    for (const auto& s : wh.sheets) {
        std::string target;
        for (const auto& r : *rels) {
            if (r.id == s.rid) {
                target = resolve(part, r.target);
                break;
            }
        }
        list_.push_back({s.name, target});
        names_.push_back(s.name);
    }
    return {};
}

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
        StylesHandler h;
        if (auto err = parsePart(zip_, *e, h)) {
            warnings_.push_back(err->error.text);  // cells then keep their texts unformatted
        } else {
            styles.codes = std::move(h.codes);
            styles.xfs = std::move(h.xfs);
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
