// The application's call routines and the call trace.

#include "app/QELD_uObjects_calls.h"

#include <QCursor>
#include <QGuiApplication>
#include <charconv>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "app/QELD_uObjects.h"
#include "app/QELD_uOkMsgDlg.h"
#include "broker/Rpcberr.h"
#include "broker/Trpcb.h"

namespace qeld {

namespace {

void WriteTrace(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::cerr << line << '\n';
    std::cerr.flush();
}

// Restores the screen cursor on every way out of CallServerArgs.
class HourglassCursor {
public:
    // The cast gives null when there is no application object or only one without windows; the
    // cursor is then left alone. m_on records this, so that the destructor undoes just what was
    // done here.
    HourglassCursor() : m_on(qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (m_on) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~HourglassCursor() {
        if (m_on) QGuiApplication::restoreOverrideCursor();
    }
    // Qt keeps override cursors on a stack; a copy would take one off twice.
    HourglassCursor(const HourglassCursor&) = delete;
    HourglassCursor& operator=(const HourglassCursor&) = delete;

private:
    bool m_on;
};

}  // namespace

// Sends one call with its texts in order and the optional list as the last parameter. The reply
// goes to result when given, else it stays in broker.Results. Broker errors are shown and reported
// as false; other exceptions pass through to the caller.
bool CallServer(kmq::TRPCBroker& broker, const std::string& procedure,
                const std::vector<CallText>& texts, const std::vector<std::string>* list,
                std::vector<std::string>* result) {
    broker.SetRemoteProcedure(procedure);
    // Only this call's parameters travel, even when the broker keeps them between calls.
    broker.Param.ClearAll();
    int index = 0;
    for (const CallText& t : texts) {
        kmq::TParamRecord& p = broker.Param[index++];
        const std::string& text = t.text();
        // "@X" is sent as a reference to "X", while a lone "@" stays literal. Typed text is always
        // literal, so an entry that happens to start with "@" is sent unchanged.
        if (!t.typed() && text.size() > 1 && text[0] == '@') {
            p.Kind = kmq::reference;
            p.Value = text.substr(1);
        } else {
            p.Kind = kmq::literal;
            p.Value = text;
        }
    }
    if (list) {
        kmq::TParamRecord& p = broker.Param[index];
        p.Kind = kmq::list;
        p.Mult.Assign(*list);
    }
    std::vector<std::string> trace;
    // Listed before the call, so that the trace does not depend on what the call leaves in Param.
    if (DebugFlag) trace = TraceListing(broker.RemoteProcedure(), broker.Param, {});
    try {
        if (result) {
            // Emptied first, so that a failed call cannot leave an earlier reply in the caller's
            // list.
            result->clear();
            broker.CallToList(*result);
        } else {
            broker.Call();
        }
    } catch (const kmq::EBrokerError& e) {
        const std::string message = e.what();
        const bool ok = ShowErrorMessage(
            DataErrorText(broker.Server(), broker.ListenerPort, broker.RemoteProcedure(), message),
            e.Code, e.Action, false);
        // The error line goes into broker.Results, not into result: callers that pass a list must
        // check the return value. For the message "X" the first line becomes "-1^X".
        if (ok) broker.Results.insert(broker.Results.begin(), "-1^" + message);
        if (DebugFlag) {
            trace.push_back("-1^" + message);
            WriteTrace(trace);
        }
        return false;
    }
    if (DebugFlag) {
        const std::vector<std::string>& lines = result ? *result : broker.Results;
        trace.insert(trace.end(), lines.begin(), lines.end());
        WriteTrace(trace);
    }
    return true;
}

std::string CallServerValue(kmq::TRPCBroker& broker, const std::string& procedure,
                            const std::vector<CallText>& texts) {
    // The success flag is dropped, so a failed call can come back as a "-1^" line, which the
    // caller has to tell from a real value.
    CallServer(broker, procedure, texts);
    return broker.Results.empty() ? std::string() : broker.Results.front();
}

void SetCallArgs(kmq::TRPCBroker& broker, const std::string& procedure,
                 const std::vector<CallArg>& args) {
    // Checked before anything is cleared, so a missing name leaves the broker's procedure and
    // parameters as they were.
    if (procedure.empty()) throw std::runtime_error("No RPC Name");
    broker.Param.ClearAll();
    broker.SetRemoteProcedure(procedure);
    int index = 0;
    for (const CallArg& arg : args) {
        if (arg.type() == CallArg::Type::Pointer) {
            if (arg.pointerSet()) throw std::runtime_error("Pointer type must be nil.");
            broker.Param.ClearAll();  // a null pointer leaves its position empty
            ++index;
            continue;
        }
        kmq::TParamType kind = kmq::literal;
        std::string value;
        switch (arg.type()) {
            case CallArg::Type::Integer:
            case CallArg::Type::Boolean:
                value = std::to_string(arg.integer());
                break;
            case CallArg::Type::Character:
            case CallArg::Type::CharPointer:
                value = arg.text();
                break;
            case CallArg::Type::Float:
                value = FloatParamText(arg.floating());
                break;
            case CallArg::Type::Text:
                // Here the mark of a reference is the character 1, not the "@" of CallServer: "@X"
                // travels as plain text. The mark counts only for untyped arguments of type Text;
                // a Character or CharPointer starting with it stays literal.
                if (!arg.typed() && !arg.text().empty() && arg.text()[0] == '\x01') {
                    kind = kmq::reference;
                    value = arg.text().substr(1);
                } else {
                    value = arg.text();
                }
                break;
            default:
                throw std::runtime_error("Unable to pass parameter type to Broker.");
        }
        kmq::TParamRecord& p = broker.Param[index++];
        p.Kind = kind;
        p.Value = value;
    }
}

void CallWithTrace(kmq::TRPCBroker& broker) {
    // Without a connection the call is skipped and the results are emptied, so that the caller
    // does not read the reply of an earlier call.
    if (!broker.Connected()) {
        broker.Results.clear();
        return;
    }
    std::vector<std::string> trace;
    if (DebugFlag) trace = TraceListing(broker.RemoteProcedure(), broker.Param, {});
    // Unlike CallServer, this catches nothing: a broker error reaches the caller without a dialog,
    // and the trace of that call is not written.
    broker.Call();
    if (DebugFlag) {
        trace.insert(trace.end(), broker.Results.begin(), broker.Results.end());
        WriteTrace(trace);
    }
}

void CallServerArgs(const std::string& procedure, const std::vector<CallArg>& args) {
    kmq::TRPCBroker* broker = ProcessBroker();
    // Tested before the wait cursor is set and before the broker is used.
    if (!broker) throw std::runtime_error("No broker for " + procedure);
    // A named object, so the wait cursor lasts until the function ends; an unnamed one would be
    // gone before the call starts. The reply is left in the broker's Results.
    HourglassCursor cursor;
    SetCallArgs(*broker, procedure, args);
    CallWithTrace(*broker);
}

}  // namespace qeld
