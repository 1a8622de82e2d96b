/*
 * Matches each decoded call to a row of a fixed table, checks how far the connection has come, and
 * turns the handler's answer into reply bytes. The session begins unsigned with no context. The
 * handlers for signing on and creating a context change that state, and later calls are judged by
 * it. A workstation must therefore sign on, then create the application context, before the QELD
 * rows will run. Two small helpers give the handlers one way to read parameters and to build
 * replies of several lines.
 */
#include "devserver/Session.h"

#include <cctype>

#include "devserver/DemoData.h"
#include "devserver/Log.h"

namespace devserver {

// Who may call what: before sign-on only the broker's keep-alive and the sign-on
// procedures; the broker's other procedures after sign-on; the application's procedures
// only once the application context has been created on this connection.
const Session::Procedure Session::kProcedures[] = {
    {"KMQ IM HERE", Access::BeforeSignOn, &Session::imHere},
    {"KMQ CREATE CONTEXT", Access::SignedOn, &Session::createContext},
    {"KMQ GET BROKER INFO", Access::SignedOn, &Session::brokerInfo},
    {"ZPS SIGNON SETUP", Access::BeforeSignOn, &Session::signonSetup},
    {"ZPS AV CODE", Access::BeforeSignOn, &Session::avCode},
    {"ZPS DIVISION GET", Access::BeforeSignOn, &Session::divisionGet},
    {"ZPS DIVISION SET", Access::BeforeSignOn, &Session::divisionSet},
    {"ZPS GET USER INFO", Access::BeforeSignOn, &Session::userInfo},
    {"ZPS INTRO MSG", Access::BeforeSignOn, &Session::introMsg},
    {"ZPS CVC", Access::BeforeSignOn, &Session::changeVerifyCode},
    {"ZPS AV HELP", Access::BeforeSignOn, &Session::avHelp},
    {"ZPES SIGNON SETUP", Access::BeforeSignOn, &Session::ssoSignonSetup},
    {"ZPES GET SIGNON DETAILS", Access::BeforeSignOn, &Session::ssoSignonDetails},
    {"ZPES TOKEN", Access::SignedOn, &Session::ssoToken},
    {"QELD GUI PARAMETER", Access::AppContext, &Session::guiParameter},
    {"QELD TQELDUSER", Access::AppContext, &Session::qeldUser},
    {"QELD GET PTALL", Access::AppContext, &Session::patientPage},
    {"QELD GET PTLAST5", Access::AppContext, &Session::patientsByLast5},
    {"QELD FULLSSN", Access::AppContext, &Session::patientsByFullSsn},
    {"QELD PTINFO CORE", Access::AppContext, &Session::patientCore},
    {"QELD GET PT OUTCOMES", Access::AppContext, &Session::patientOutcomes},
    {"QELD TQELDPATIENT", Access::AppContext, &Session::qeldPatient},
    {"QELD CREATE OUTCOME", Access::AppContext, &Session::createOutcome},
    {"QELD OUTCOME SECTION TEXT", Access::AppContext, &Session::storeSectionText},
    {"QELD SET RECORD STATUS", Access::AppContext, &Session::setRecordStatus},
    {"QELD TQELDMESSAGE", Access::AppContext, &Session::qeldMessage},
    {"QELD GET OUTCOME TEXT", Access::AppContext, &Session::outcomeText},
};

// The separator goes between lines and not after the last: {"a", "", "b"} becomes "a", CR LF, CR
// LF, "b", and an empty vector gives an empty string.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\r\n";
        out += lines[i];
    }
    return out;
}

// A missing parameter and a list both read as an empty string, so handlers can ask for an index
// without checking the count first.
std::string ParamText(const Session::Params& params, size_t i) {
    if (i >= params.size() || params[i].kind == kmq::list) return {};
    return params[i].value;
}

// The store and the settings are kept as references, so both must outlive the session.
Session::Session(Store& db, const ServerSettings& settings, std::string peer,
                 std::string peerAddress)
    : m_db(db),
      m_settings(settings),
      m_peer(std::move(peer)),
      m_peerAddress(std::move(peerAddress)) {}

std::string Session::handle(const kmq::ServerRequest& call) {
    const Procedure* proc = nullptr;
    for (const Procedure& p : kProcedures)
        if (call.procedure == p.name) proc = &p;
    if (!proc)
        return kmq::EncodeReply("", "Remote procedure '" + Printable(call.procedure, 100) +
                                        "' doesn't exist on the server.");
    // Tested before the context, so an unsigned caller of an application procedure is told to sign
    // on first.
    if (proc->access != Access::BeforeSignOn && m_duz == 0)
        return kmq::EncodeReply("", "Not signed on.");
    if (proc->access == Access::AppContext && !m_contexts.count(kAppOption))
        return kmq::EncodeReply("", "Remote procedure not registered to application.");
    try {
        const Answer a = (this->*(proc->handler))(call.params);
        return kmq::EncodeReply(a.text, a.error);
    } catch (const std::exception& e) {
        // The exception's own text goes to the log; the workstation learns just which procedure
        // failed.
        LogLine("[" + m_peer + "] " + proc->name + " failed: " + e.what());
        return kmq::EncodeReply("",
                                std::string("The server could not complete ") + proc->name + ".");
    }
}

}  // namespace devserver
