#pragma once
// One workstation's conversation with the server: its sign-on state, the contexts it has
// created, the patients whose sensitive records it has logged, its mail message under
// construction, and the dispatch of each call to the procedure that answers it.
// A Session belongs to one workstation thread; it is not shared.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "broker/WireCodec.h"
#include "devserver/Store.h"

namespace devserver {

class HashPool;
class SignOnGuard;

struct ServerSettings {
    int port = 0;                // the listening port, shown by "ZPS SIGNON SETUP"
    int brokerTimeout = 180;     // seconds, "KMQ GET BROKER INFO"
    bool sharedReviews = false;  // any user may store into and complete an unfinished review
    std::string accessKey;       // the database's key for access-code look-ups
    SignOnGuard* guard = nullptr;
    HashPool* hashing = nullptr;
    int stopFd = -1;  // readable once the server stops
};

// What one signed-on session may make the server hold or store (a whole stored Annual
// review is about 4 KB).
constexpr size_t kMaxListBytes = 64 * 1024;     // the values of one call's list parameter
constexpr size_t kMaxSectionBytes = 32 * 1024;  // the stored text of one section
constexpr size_t kMaxDraftBytes = 1024 * 1024;  // the lines of the mail message being built

class Session {
public:
    // peer names the workstation in log lines; peerAddress is its address alone.
    Session(Store& db, const ServerSettings& settings, std::string peer, std::string peerAddress);

    bool signedOn() const { return m_duz != 0; }

    // The reply bytes (EncodeReply) for one call. Never throws: a database failure is
    // logged and answered with an error segment.
    std::string handle(const kmq::ServerRequest& call);

    // The reply text and the first segment (an error text; empty when all is well).
    struct Answer {
        std::string text;
        std::string error;
    };
    using Params = std::vector<kmq::DecodedParam>;

private:
    enum class Access { BeforeSignOn, SignedOn, AppContext };
    using Handler = Answer (Session::*)(const Params&);
    struct Procedure {
        const char* name;
        Access access;
        Handler handler;
    };
    static const Procedure kProcedures[];

    // broker and sign-on procedures (Session_signon.cpp)
    Answer imHere(const Params&);
    Answer createContext(const Params&);
    Answer brokerInfo(const Params&);
    Answer signonSetup(const Params&);
    Answer avCode(const Params&);
    Answer divisionGet(const Params&);
    Answer divisionSet(const Params&);
    Answer userInfo(const Params&);
    Answer introMsg(const Params&);
    Answer changeVerifyCode(const Params&);
    Answer avHelp(const Params&);

    // single sign-on procedures (Session_sso.cpp)
    Answer ssoSignonSetup(const Params&);
    Answer ssoSignonDetails(const Params&);
    Answer ssoToken(const Params&);

    // application procedures (Session_app.cpp)
    Answer guiParameter(const Params&);
    Answer qeldUser(const Params&);
    Answer patientPage(const Params&);
    Answer patientsByLast5(const Params&);
    Answer patientsByFullSsn(const Params&);
    Answer patientCore(const Params&);
    Answer patientOutcomes(const Params&);
    Answer qeldPatient(const Params&);
    Answer createOutcome(const Params&);
    Answer storeSectionText(const Params&);
    Answer setRecordStatus(const Params&);
    Answer qeldMessage(const Params&);
    Answer outcomeText(const Params&);

    void signOn(int64_t duz);
    const std::string& accessSetting();
    std::string userName(int64_t duz);
    std::string currentDivision();  // identifier: the chosen one, else the user's default
    bool failedAttempt();           // counts a wrong code; true once too many were tried
    bool hasLegacyUsers();          // users still found by the old shared-salt hash
    // Runs job on the hashing threads and waits; false when they are too busy to take it.
    bool onHashingThread(const std::function<void()>& job);
    void holdBack(std::chrono::milliseconds delay);  // before a failed sign-on's answer

    struct PatientRow {
        int64_t dfn = 0;
        std::string name, ssn, dob, sex;
        bool sensitive = false, selectable = true;
    };
    // The patient named by a DFN text, or an error text in *why.
    std::optional<PatientRow> findPatient(const std::string& dfnText, std::string* why);
    // Empty when this session may work on the patient's reviews, else the reason.
    std::string reviewAccess(const PatientRow& p);
    struct ReviewRow {
        int64_t ien = 0, dfn = 0, createdBy = 0;
        std::string type, status, createdAt;
    };
    // Empty when this session may store into or set the status of the review, else the reason.
    std::string writeAccess(const ReviewRow& r) const;
    std::optional<ReviewRow> findReview(const std::string& ienText, std::string* why);

    Store& m_db;
    const ServerSettings& m_settings;
    std::string m_peer;
    std::string m_peerAddress;
    std::string m_accessSetting;

    int64_t m_duz = 0;         // signed-on user, 0 before sign-on
    int64_t m_pendingCvc = 0;  // user whose expired verify code must be changed first
    int m_failedAttempts = 0;
    int64_t m_ssoDuz = 0;    // user of an accepted proxy token, until ZPES GET SIGNON DETAILS
    std::string m_division;  // chosen with "ZPS DIVISION SET"
    std::set<std::string> m_contexts;
    std::set<int64_t> m_loggedSensitive;

    struct MailDraft {
        int64_t number = 0;
        std::string subject;
        std::vector<std::string> lines;
        size_t bytes = 0;  // of lines
        std::vector<std::string> recipients;
    };
    std::optional<MailDraft> m_draft;
    int64_t m_draftCounter = 0;
};

// The answer when the hashing threads' queue is full.
constexpr const char kBusyText[] = "The server is busy; try again in a moment.";

// Lines joined with CR LF, the way replies carry several lines.
std::string JoinLines(const std::vector<std::string>& lines);
// The value of parameter i (literal or reference), empty when there is none.
std::string ParamText(const Session::Params& params, size_t i);

}  // namespace devserver
