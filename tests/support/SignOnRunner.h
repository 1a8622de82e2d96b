#pragma once
// One sign-on from a test: a broker aimed at a loopback server (a devserver of its own, or a
// port given), signed on silently with preset codes or through the sign-on windows that a
// modal driver answers, and the outcome as one text ("" when signed on).

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ModalDriver.h"

class QWidget;

namespace kmq {
class TRPCBroker;
}

namespace kmqtest {

class DevServer;

// The devserver's demonstration user, as preset codes "ACCESS;VERIFY".
inline constexpr const char* kDemoCodes = "DEMO1234;DEMO1234!";

// Points the broker at 127.0.0.1:port.
void Aim(kmq::TRPCBroker& b, int port);
// Connects; "" on success, else the broker's LastError (the sign-on's 20004 and reason).
std::string Connect(kmq::TRPCBroker& b);
// Replaces the field's text with keystrokes; a test failure when the window has no such field.
void Type(QWidget* window, const char* field, const QString& text);

// Acts for the sign-on windows' steps.
// frmSignon: types the codes, sets "Change Verify Code" as asked and presses OK.
ModalDriver::Act TypeCodes(const QString& access, const QString& verify, bool changeVerify = false);
// frmSignonMsg: keeps the greeting's lines in `lines` (when given) and closes it.
ModalDriver::Act CloseGreeting(QStringList* lines = nullptr);

class SignOnRunner {
public:
    // Against a devserver of its own, started with `serverArgs`.
    explicit SignOnRunner(std::vector<std::string> serverArgs = {});
    // Against a server already listening on `port`.
    explicit SignOnRunner(int port);
    ~SignOnRunner();
    SignOnRunner(const SignOnRunner&) = delete;
    SignOnRunner& operator=(const SignOnRunner&) = delete;

    kmq::TRPCBroker& broker() { return *m_broker; }
    // The runner's own devserver; std::logic_error when it was given a port.
    DevServer& server();
    int port() const { return m_port; }

    // Signs on with the codes preset, without a window: "" or the reason.
    std::string Silently(const std::string& codes = kDemoCodes);
    // Signs on while `windows` answers the sign-on windows, then stops the driver (a step
    // never reached becomes one of its problems): "" or the reason.
    std::string Through(ModalDriver& windows);

private:
    std::unique_ptr<DevServer> m_server;  // declared first: the broker goes before its server
    std::unique_ptr<kmq::TRPCBroker> m_broker;
    int m_port = 0;
};

}  // namespace kmqtest
