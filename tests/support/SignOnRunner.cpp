/*
 * Gives tests one way to sign a broker on and get the outcome as text. A runner aims its broker at
 * a port when constructed; Silently presets codes and Through lets a modal driver answer the
 * windows, and both end in Connect, which turns broker errors into the returned string.
 */
#include "tests/support/SignOnRunner.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "broker/Trpcb.h"
#include "signon/Loginfrm.h"
#include "signon/frmSignonMessage.h"
#include "tests/support/DevServer.h"

namespace kmqtest {

void Aim(kmq::TRPCBroker& b, int port) {
    b.SetServer("127.0.0.1");
    b.ListenerPort = port;
}

std::string Connect(kmq::TRPCBroker& b) {
    try {
        b.SetConnected(true);
        return b.Connected() ? "" : "not connected: " + b.LastError;
    } catch (const kmq::EBrokerError& e) {
        // Code 20004 yields the bare reason, so a test can compare it exactly; another code gets a
        // prefix that makes such a comparison fail.
        return e.Code == 20004 ? b.LastError : "unexpected error: " + b.LastError;
    }
}

void Type(QWidget* window, const char* field, const QString& text) {
    auto* e = window->findChild<QLineEdit*>(field);
    // On a missing field this returns from Type alone; the act that called it carries on.
    QVERIFY2(e, field);
    e->clear();
    QTest::keyClicks(e, text);
}

ModalDriver::Act TypeCodes(const QString& access, const QString& verify, bool changeVerify) {
    return [=](QWidget* w) {
        auto* d = static_cast<kmq::TfrmSignon*>(w);
        Type(d, "accessCode", access);
        Type(d, "verifyCode", verify);
        d->cbxChangeVerifyCode->setChecked(changeVerify);
        d->btnOk->click();
    };
}

ModalDriver::Act CloseGreeting(QStringList* lines) {
    // Captures the pointer, not the list, so the caller's list must outlive the driver's run.
    return [=](QWidget* w) {
        auto* m = static_cast<kmq::TfrmSignonMsg*>(w);
        if (lines) *lines = m->mmoMsg->Text().split('\n');
        m->BitBtn1->click();
    };
}

SignOnRunner::SignOnRunner(std::vector<std::string> serverArgs)
    : m_server(std::make_unique<DevServer>(std::move(serverArgs))),
      m_broker(std::make_unique<kmq::TRPCBroker>()),
      m_port(m_server->port()) {
    Aim(*m_broker, m_port);
}

SignOnRunner::SignOnRunner(int port) : m_broker(std::make_unique<kmq::TRPCBroker>()), m_port(port) {
    Aim(*m_broker, m_port);
}

// Defined here because the unique_ptr members need the complete DevServer and TRPCBroker types to
// delete them.
SignOnRunner::~SignOnRunner() = default;

DevServer& SignOnRunner::server() {
    if (!m_server) throw std::logic_error("this sign-on runner has no devserver of its own");
    return *m_server;
}

std::string SignOnRunner::Silently(const std::string& codes) {
    m_broker->PresetAVCodes = codes;
    return Connect(*m_broker);
}

std::string SignOnRunner::Through(ModalDriver& windows) {
    const std::string outcome = Connect(*m_broker);
    windows.stop();
    return outcome;
}

}  // namespace kmqtest
