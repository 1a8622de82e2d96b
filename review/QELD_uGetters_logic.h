#pragma once
// The window-free part of reading reviews back: the whole text of a review composed from
// its stored blocks, whatever fetches them (QELD_uGetters reads them from the server). No
// Qt Widgets.

#include <functional>
#include <string>
#include <vector>

namespace qeld {

class TQELD_Patient;

// The whole text of a review: "PATIENT:  " + FullName, "SSN:  " + SSN (each enciphered
// while the patient's MaskIdentity is set), an empty line, then for a Pre/Post review ("R")
// an empty line and block "1", for an Annual review ("A") blocks "1" to "6" with an empty
// line after each of the first five; other types nothing more. `fetch` answers a section's
// block (no lines when it could not be read).
using SectionFetch = std::function<std::vector<std::string>(const std::string& section)>;
std::vector<std::string> ComposeReviewText(const TQELD_Patient& patient,
                                           const std::string& reviewType,
                                           const SectionFetch& fetch);

}  // namespace qeld
