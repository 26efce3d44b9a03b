// The namespace URIs of the package parts, for the reader, the writer, their tests and
// the fuzz target. A workbook uses the transitional ones or, saved as "strict", the
// strict ones; the package's own (relationships part, content types) have one form.
#pragma once

#include <string_view>

namespace xlsx::ns {

// The sheet, workbook, styles and shared strings markup.
inline constexpr std::string_view kMain =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kMainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
// The r:id attributes, and the prefix of the relationship types.
inline constexpr std::string_view kRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kRelStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
// The markup of a relationships part.
inline constexpr std::string_view kPackageRels =
    "http://schemas.openxmlformats.org/package/2006/relationships";
// The markup of [Content_Types].xml.
inline constexpr std::string_view kContentTypes =
    "http://schemas.openxmlformats.org/package/2006/content-types";

// The markup of docProps/custom.xml, the custom document properties, and of their
// values; a workbook saved as "strict" uses the second pair.
inline constexpr std::string_view kCustomProps =
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
inline constexpr std::string_view kVTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
inline constexpr std::string_view kCustomPropsStrict =
    "http://purl.oclc.org/ooxml/officeDocument/customProperties";
inline constexpr std::string_view kVTypesStrict =
    "http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes";

}  // namespace xlsx::ns
