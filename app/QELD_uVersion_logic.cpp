/*
 * Derives the display texts from a dotted file version without keeping any state. Each function
 * reads the third and fourth parts through VersionPart, where -1 stands for an unusable part, so a
 * single test against zero covers missing, non-numeric and zero parts alike.
 */
#include "app/QELD_uVersion_logic.h"

#include "app/QELD_uAPI.h"
#include "broker/MFunStr.h"

namespace qeld {

namespace {

// The order must match the VersionKey enum, since VersionKeyName looks up index - 1: viFileVersion
// is 3 and finds entry 2.
constexpr const char* kKeyNames[kVersionKeyCount] = {
    "CompanyName",    "FileDescription",  "FileVersion", "InternalName",
    "LegalCopyRight", "OriginalFileName", "ProductName", "ProductVersion",
    "Comments",       "NXReleaseDate",    "NXNamespace",
};

// Part n of the file version as a number; -1 when it is missing or not a number.
int VersionPart(const std::string& fileVersion, int n) {
    const std::string part = kmq::Piece(fileVersion, ".", n);
    if (part.empty()) return -1;
    const int v = StrToIntDef(part, -1);
    return v;
}

}  // namespace

const char* VersionKeyName(int index) {
    return index >= 1 && index <= kVersionKeyCount ? kKeyNames[index - 1] : "";
}

std::string VersionTextOf(const std::string& fileVersion) {
    std::string text = kmq::Piece(fileVersion, ".", 1, 2);
    const int third = VersionPart(fileVersion, 3);
    const int fourth = VersionPart(fileVersion, 4);
    if (third <= 0 && fourth > 0) text += "T" + std::to_string(fourth);
    return text;
}

std::string PatchTextOf(const std::string& fileVersion, const std::string& nxNamespace) {
    const int third = VersionPart(fileVersion, 3);
    if (third <= 0) return {};
    std::string text = nxNamespace + "*" + VersionTextOf(fileVersion) + "*" + std::to_string(third);
    const int fourth = VersionPart(fileVersion, 4);
    if (fourth > 0) text += "*" + std::to_string(fourth);
    return text;
}

bool HasBuildNumberOf(const std::string& fileVersion) { return VersionPart(fileVersion, 4) > 0; }

}  // namespace qeld
