// The package: the relationships that lead from the package to the workbook part and
// from there to its sheets, shared strings and styles; the list of sheets in tab order;
// the custom document properties.
#include "xlsx/fs.h"
#include "xlsx/parts.h"

namespace xlsx {

namespace read {

// Each inflated piece goes straight into the parser, so the part is never held here as a whole.
// The `archive` flag of the error tells `load` whether to fail or only to warn.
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
    // Looked at before `r`: the callback ended the read itself by returning false, so `r` would
    // not carry the parser's message.
    if (xmlError) return PartError{tu::Error{e.name + ": " + xmlError->text}, false};
    if (!r) return PartError{r.error(), true};
    // Only `finish` can tell that the input ended too early, for instance with elements still
    // open.
    if (auto f = p.finish(); !f) return PartError{tu::Error{e.name + ": " + f.error().text}, false};
    return std::nullopt;
}

}  // namespace read

namespace {

using namespace read;

// The relationship types are URIs ending in the kind of part, in either namespace.
bool hasType(std::string_view type, std::string_view kind) {
    // The slash keeps longer names out: "x/styles" is of kind "styles", while "x/mystyles" and a
    // bare "styles" are not.
    return type.size() > kind.size() && type.ends_with(kind) &&
           type[type.size() - kind.size() - 1] == '/';
}

// Keeps the trailing slash, so a name can be appended directly: "xl/workbook.xml" gives "xl/", and
// a part at the root gives an empty string.
std::string dirOf(std::string_view part) {
    size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target relative to the part that holds it (or absolute, from the
// package root), with "." and ".." resolved.
std::string resolve(std::string_view base, std::string_view target) {
    // With base "xl/workbook.xml", the target "../docProps/./a.xml" becomes
    // "xl/../docProps/./a.xml" and leaves as "docProps/a.xml"; "/xl/a.xml" ignores the base and
    // gives "xl/a.xml".
    std::string path =
        target.starts_with('/') ? std::string(target.substr(1)) : dirOf(base) + std::string(target);
    std::vector<std::string> segs;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string seg = path.substr(at, slash - at);
        if (seg == "..") {
            // A ".." above the root is dropped, so the result never begins with one.
            if (!segs.empty()) segs.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segs.push_back(seg);
        }
        // After the last segment this is one past the end of the path, which ends the loop.
        at = slash + 1;
    }
    std::string out;
    for (const auto& s : segs) out += (out.empty() ? "" : "/") + s;
    return out;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part gives "_rels/.rels", the
// package's own relationships, which is how `load` starts.
std::string relsOf(std::string_view part) {
    size_t slash = part.rfind('/');
    std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return dirOf(part) + "_rels/" + std::string(name) + ".rels";
}

// The target is kept as written; `load` resolves it, since only there is the part that holds it
// known.
struct Rel {
    std::string id, type, target;
};

class RelsHandler : public XmlHandler {
  public:
    std::vector<Rel> rels;
    bool start(std::string_view ns, std::string_view local, std::span<const XmlAttr> a) override {
        if (isPackageRels(ns) && local == "Relationship") {
            // An external target does not name a part of the package, so it must not be resolved
            // and looked up as one.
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
    // In document order, which becomes the order of `list_` and of the names `sheets` returns.
    std::vector<Entry> sheets;
    bool date1904 = false;
    bool start(std::string_view ns, std::string_view local, std::span<const XmlAttr> a) override {
        if (!isMain(ns)) return true;
        if (local == "sheet") {
            // The relationship id is matched with its namespace, because `attr` without a
            // namespace test accepts only unprefixed attributes. A missing attribute is kept as an
            // empty text and the sheet still counts.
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

// The custom document properties: each <property>'s name and the text of the value
// element inside it, whatever its type.
class CustomHandler : public XmlHandler {
  public:
    std::vector<Property> properties;
    bool start(std::string_view ns, std::string_view local, std::span<const XmlAttr> a) override {
        if (isCustomProps(ns) && local == "property") {
            // From here until the end tag `property_` holds a value, and that is what marks the
            // parser as inside a property.
            property_ = Property{std::string(attr(a, "name").value_or("")), {}};
            depth_ = 0;
        } else if (property_) {
            // Counts elements of whatever name or namespace, so the value's type need not be
            // known.
            ++depth_;
        }
        return true;
    }
    bool text(std::string_view s) override {
        // At depth 0 the text lies between <property> and its value element, usually white space
        // for layout, and is left out. Pieces of one text add up until the cap.
        if (property_ && depth_ > 0) appendCapped(property_->value, s, kTextCap);
        return true;
    }
    bool end(std::string_view ns, std::string_view local) override {
        if (!property_) return true;
        // The property's own end tag comes when the elements inside it are closed again; other end
        // tags only lower the depth.
        if (isCustomProps(ns) && local == "property" && depth_ == 0) {
            properties.push_back(std::move(*property_));
            property_.reset();
        } else if (depth_ > 0) {
            --depth_;
        }
        return true;
    }

  private:
    static bool isCustomProps(std::string_view uri) {
        return uri == ns::kCustomProps || uri == ns::kCustomPropsStrict;
    }
    std::optional<Property> property_;
    int depth_ = 0;  // elements open inside the property
};

}  // namespace

tu::Result<Workbook> Workbook::open(const std::string& path) {
    auto data = readFile(path);
    if (!data) return tu::fail(data.error());
    return fromBytes(std::move(*data));
}

tu::Result<Workbook> Workbook::fromBytes(std::string data) {
    auto zip = ZipReader::open(std::move(data));
    if (!zip) return tu::fail(zip.error());
    // The workbook takes over the archive, which `load` reads through `zip_`.
    Workbook wb(std::move(*zip));
    if (auto r = wb.load(); !r) return tu::fail(r.error());
    return wb;
}

// Finds the workbook part and its sheets. A part that is not well-formed is a warning
// and treated as absent; a part the archive cannot give is an error.
tu::Result<void> Workbook::load() {
    auto relsOfPart = [&](const std::string& part) -> tu::Result<std::vector<Rel>> {
        const ZipEntry* e = zip_.find(relsOf(part));
        // Having no relationships part is normal and gives an empty list, without a warning.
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
    std::string part, customPart;
    for (const auto& r : *root) {
        // The first relationship of a kind that resolves to a name wins; later ones are passed
        // over.
        if (hasType(r.type, "officeDocument") && part.empty()) {
            part = resolve("", r.target);
        } else if ((hasType(r.type, "custom-properties") || hasType(r.type, "customProperties")) &&
                   customPart.empty()) {
            customPart = resolve("", r.target);
        }
    }
    // Done before the workbook part is looked for, so the properties are there even when `load`
    // returns early below.
    if (const ZipEntry* e = customPart.empty() ? nullptr : zip_.find(customPart)) {
        CustomHandler ch;
        if (auto err = parsePart(zip_, *e, ch)) {
            if (err->archive) return tu::fail(err->error);
            warnings_.push_back(err->error.text);
        } else {
            // Taken only after a complete parse, so a malformed part leaves no partial list
            // behind.
            properties_ = std::move(ch.properties);
        }
    }
    const ZipEntry* wbEntry = part.empty() ? nullptr : zip_.find(part);
    // Not an error: loading succeeds with an empty sheet list, and `hasWorkbook_` is not set.
    if (wbEntry == nullptr) return {};
    // Set before parsing, so a workbook part that exists but is malformed still counts as present.
    hasWorkbook_ = true;

    WorkbookHandler wh;
    if (auto err = parsePart(zip_, *wbEntry, wh)) {
        if (err->archive) return tu::fail(err->error);
        warnings_.push_back(err->error.text);
        return {};
    }
    auto rels = relsOfPart(part);
    if (!rels) return tu::fail(rels.error());
    std::string stylesPart;
    for (const auto& r : *rels) {
        if (hasType(r.type, "sharedStrings") && sharedStrings_.empty()) {
            // Targets here are relative to the workbook part: with "xl/workbook.xml",
            // "sharedStrings.xml" becomes "xl/sharedStrings.xml".
            sharedStrings_ = resolve(part, r.target);
        } else if (hasType(r.type, "styles") && stylesPart.empty()) {
            stylesPart = resolve(part, r.target);
        }
    }
    // Created even when there is no styles part, because it also carries the workbook's date
    // system.
    auto styles = std::make_shared<read::Styles>();
    styles->date1904 = wh.date1904;
    if (const ZipEntry* e = stylesPart.empty() ? nullptr : zip_.find(stylesPart)) {
        // Either kind of failure, the archive's included, is only a warning here. What was filled
        // in before it is cleared, while `date1904` stays.
        if (auto err = readStyles(zip_, *e, *styles)) {
            // Cells keep their texts unformatted.
            styles->codes.clear();
            styles->xfs.clear();
            warnings_.push_back(err->error.text);
        }
    }
    styles_ = std::move(styles);
    for (const auto& s : wh.sheets) {
        // Stays empty when no relationship has the sheet's id. The sheet is listed all the same,
        // so its name still shows in `sheets`.
        std::string target;
        for (const auto& r : *rels) {
            if (r.id == s.rid) {
                target = resolve(part, r.target);
                break;
            }
        }
        list_.push_back({s.name, target});
    }
    return {};
}

std::vector<std::string> Workbook::sheets() const {
    std::vector<std::string> names;
    for (const auto& s : list_) names.push_back(s.name);
    return names;
}

}  // namespace xlsx
