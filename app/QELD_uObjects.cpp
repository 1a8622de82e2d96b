/*
 * Holds the process-wide current objects and the broker reference, and turns reply lines into
 * review fields. Reviews made by NewOutcome belong to a list that lives until the process ends, so
 * CurrentOutcome may point either into that list or to an object made elsewhere;
 * FreeCurrentOutcome tells the two apart.
 */
#include "app/QELD_uObjects.h"

#include <algorithm>
#include <memory>

#include "broker/Hash.h"
#include "broker/MFunStr.h"

namespace qeld {

TQELD_User* CurrentUser = nullptr;
TQELD_Patient* CurrentPatient = nullptr;
TQELD_Outcome* CurrentOutcome = nullptr;

namespace {

// Every review object NewOutcome made, kept for the run (they are small and few).
std::vector<std::unique_ptr<TQELD_Outcome>>& MadeOutcomes() {
    // The list holds pointers, so a review keeps its address when the vector grows.
    static std::vector<std::unique_ptr<TQELD_Outcome>> made;
    return made;
}

}  // namespace

TQELD_Outcome* NewOutcome(kmq::TRPCBroker* broker) {
    MadeOutcomes().push_back(std::make_unique<TQELD_Outcome>(broker));
    return MadeOutcomes().back().get();
}

void FreeCurrentOutcome() {
    const auto& made = MadeOutcomes();
    const bool kept = std::any_of(made.begin(), made.end(),
                                  [](const auto& p) { return p.get() == CurrentOutcome; });
    // Deleting a review the list owns would free it twice. A null CurrentOutcome is harmless here.
    if (!kept) delete CurrentOutcome;
    CurrentOutcome = nullptr;
}

namespace {
kmq::TRPCBroker* g_processBroker = nullptr;
}

kmq::TRPCBroker* ProcessBroker() { return g_processBroker; }
void SetProcessBroker(kmq::TRPCBroker* broker) { g_processBroker = broker; }

void SplitFullName(const std::string& fullName, std::string& lastName, std::string& firstName) {
    // lastName is written before fullName is read again, so the two must not be the same string.
    lastName = kmq::Piece(fullName, ",", 1);
    firstName = kmq::Piece(fullName, ",", 2);
}

void ReadOutcomeLine(TQELD_Outcome& outcome, const std::string& line) {
    outcome.ListFlag = kmq::Piece(line, 1);
    outcome.RecordIen = kmq::Piece(line, 2);
    outcome.SortDate = kmq::Piece(line, 3);
    const std::string when = kmq::Piece(line, 4);
    // Split at the first "@" only: a time holding "@" keeps it.
    const size_t at = when.find('@');
    // "D@T@X" gives the date "D" and the time "T@X"; without "@" the whole piece is the date and
    // the time is empty.
    outcome.ReviewDate = when.substr(0, at);
    outcome.ReviewTime = at == std::string::npos ? std::string() : when.substr(at + 1);
    outcome.RecordStatus = kmq::Piece(line, 5);
    outcome.ReviewType = kmq::Piece(line, 6);
    for (int section = 1; section <= 6; ++section)
        outcome.SectionDone[size_t(section - 1)] = kmq::Piece(line, 6 + 2 * section);
}

int CompletedThroughOf(const TQELD_Outcome& outcome) {
    // Searching from the top ignores gaps: with sections 1 and 4 stored the result is 4.
    for (int section = 6; section >= 1; --section)
        if (outcome.SectionDone[size_t(section - 1)] == "1") return section;
    return 0;
}

std::string PatientIdentityText(const TQELD_Patient& patient, const std::string& value) {
    return patient.MaskIdentity ? kmq::Encrypt(value) : value;
}

}  // namespace qeld
