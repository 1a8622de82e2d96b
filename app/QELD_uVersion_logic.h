#pragma once
// The window-free part of TVersionInfo: the value keys and the texts made from a file
// version (in qeldcore).

#include <string>

namespace qeld {

// Indexes of GetValue, as the value keys are numbered.
enum VersionKey {
    viCompanyName = 1,
    viFileDescription,
    viFileVersion,
    viInternalName,
    viLegalCopyRight,
    viOriginalFileName,
    viProductName,
    viProductVersion,
    viComments,
    viNXReleaseDate,
    viNXNamespace,
};
constexpr int kVersionKeyCount = 11;

// "CompanyName", ... "NXNamespace" for index 1..11; empty outside.
const char* VersionKeyName(int index);

// Texts from a file version "a.b.c.d" (missing or non-numeric parts count as not numbers):
// VersionTextOf: "a.b", followed by "T" and d when c is 0 (or not a number) and d > 0.
// PatchTextOf: empty unless c > 0; then ns "*" VersionText "*" c, and "*" d when d > 0.
// HasBuildNumberOf: d is a number above 0.
std::string VersionTextOf(const std::string& fileVersion);
std::string PatchTextOf(const std::string& fileVersion, const std::string& nxNamespace);
bool HasBuildNumberOf(const std::string& fileVersion);

}  // namespace qeld
