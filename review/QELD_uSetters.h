#pragma once
// The store operations of the interview windows, with the text composers
// (review/QELD_uSetters_logic.h, in reviewcore) they use.
//
// Signing and storing (QELD_uSetters.cpp, in reviewwindows): the signature check, the review
// record, the store calls, the continue question after an Annual section and the
// completion of a review. GUI thread only; every call goes through CallServer.

#include <string>
#include <string_view>
#include <vector>

#include "review/QELD_uSetters_logic.h"

namespace qeld {

// ---------------------------------------------------------------- signing and storing

class TQELD_frmAnnual;
class TQELD_frmPrePost;

// The messages of signing and storing ("\r" is a line break).
inline constexpr const char* kEnterSignatureText =
    "Please enter your Electronic Signature\rto continue?";
inline constexpr const char* kSignatureIncorrectText = "The Electronic Signature is incorrect";
inline constexpr const char* kSignatureNotFoundText = "The Electronic Signature was not found";
inline constexpr const char* kNotSavedText =
    "An error occurred while saving the Patient Review\rplease contact your system "
    "administrator\rif this problem persists.\rThe Section Was Not Saved Properly.\r";
inline constexpr const char* kCompletedText = "The Patient Review has been updated to complete.";
inline constexpr const char* kNotCompletedText =
    "The Patient Review text has been saved onto Morva,\rbut the review could not be marked "
    "complete.\rPlease contact your system administrator.";
inline constexpr const char* kNotCreatedText =
    "The Patient Review could not be created on Morva.\r";

// A sitting is one stretch of a wizard on screen, from its showing to ResetReviewForms.
// The record a sitting created, or the unfinished record it was opened to resume, is
// signed into again instead of making another record.
void ReviewSittingBegins();
void ReviewSittingEnds();
void ReviewRecordResumed(const std::string& recordIen);

// Makes a fresh current review for a new review ("R": Pre/Post; "A": Annual, section 1,
// "1. OTHER HEALTH PROBLEMS"), without a server record. The patient window calls it (or
// OpenNewReview / OpenAtSection) so that a new review never signs into a listed one.
void StartNewReview(std::string_view reviewType);

// The header values of a block: the signed-on user and now.
BlockHeader CurrentBlockHeader();

// Verifies the typed signature with "QELD TQELDUSER" "ELECSIG". An empty text asks for one
// without a call. Refusals show their message; after OK the signature entry is refocused.
// The signature travels only as the call's literal parameter and is cleared from the
// broker's parameters afterwards.
bool CheckElectronicSignature(const std::string& signature);
// Enables the signature entry of the wizard on screen, selects its text and focuses it.
void RefocusSignatureEntry();

// Gives the current review a server record of the type. A record this sitting created or
// resumed is kept; otherwise "QELD CREATE OUTCOME" (DFN, "I", type) makes one and a new
// current review carries it. A "-1^reason" reply line is no record: the reason is shown.
// False when there is no record afterwards.
bool CreateReviewRecord(std::string_view reviewType);

// Stores a Pre/Post block into the current review; stored, it composes the whole review
// masked, mails it, completes the record and resets the wizards. Not stored, the
// not-saved message with the server's reason is shown and the wizard stays as it is.
bool StorePrePostText(const std::vector<std::string>& sectionText);
// Stores an Annual block under the current review's SectionNumber; then asks whether to go
// on (sections 1 to 5) or completes the review (section 6). Not stored: the not-saved
// message, and the window stays on its signature page with the signature typed in.
bool StoreAnnualSectionText(TQELD_frmAnnual& window, const std::vector<std::string>& sectionText);
// "QELD SET RECORD STATUS" (RecordIen, "C"). False when the call failed or the server
// answered "-1^reason" (the reason goes to *reason).
bool SetRecordComplete(std::string* reason = nullptr);

// Enter in the Pre/Post signature entry: verify, create the record, compose, store.
void BuildPrePostText(TQELD_frmPrePost& window);
// Enter in the Annual signature entry for section 1 to 6: verify (section 1: check the
// description first and create the record), compose when the section is on its finish
// page, store.
void SaveAnnualSection(TQELD_frmAnnual& window, int section);

}  // namespace qeld
