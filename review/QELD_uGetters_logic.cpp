/*
 * Builds a review's text from top to bottom in one vector, reaching the stored blocks only through
 * the fetch callback.
 */
#include "review/QELD_uGetters_logic.h"

#include "app/QELD_uObjects.h"

namespace qeld {

std::vector<std::string> ComposeReviewText(const TQELD_Patient& patient,
                                           const std::string& reviewType,
                                           const SectionFetch& fetch) {
    std::vector<std::string> lines = {"PATIENT:  " + PatientIdentityText(patient, patient.FullName),
                                      "SSN:  " + PatientIdentityText(patient, patient.SSN), ""};
    auto append = [&](const std::string& section) {
        const std::vector<std::string> block = fetch(section);
        lines.insert(lines.end(), block.begin(), block.end());
    };
    if (reviewType == "R") {
        // Together with the empty heading line this puts two blank lines before block "1".
        lines.emplace_back();
        append("1");
    } else if (reviewType == "A") {
        for (int section = 1; section <= 6; ++section) {
            append(std::to_string(section));
            // Added even when the block came back empty, so an unreadable section 3 leaves two
            // blank lines in a row.
            if (section < 6) lines.emplace_back();
        }
    }
    return lines;
}

}  // namespace qeld
