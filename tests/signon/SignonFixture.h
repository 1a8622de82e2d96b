#pragma once
// Small pieces the sign-on tests share: aiming a broker at a loopback server, connecting
// with the reason of a failure, typing into the sign-on windows.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <string>

#include "broker/Trpcb.h"
#include "signon/RpcSLogin.h"
#include "tests/support/Ports.h"

namespace kmqtest {

inline void Aim(kmq::TRPCBroker& b, int port) {
    b.SetServer("127.0.0.1");
    b.ListenerPort = port;
}

// Connects; "" on success, else the broker's LastError (the sign-on's 20004 and reason).
inline std::string Connect(kmq::TRPCBroker& b) {
    try {
        b.SetConnected(true);
        return b.Connected() ? "" : "not connected: " + b.LastError;
    } catch (const kmq::EBrokerError& e) {
        return e.Code == 20004 ? b.LastError : "unexpected error: " + b.LastError;
    }
}

// Replaces the field's text with keystrokes.
inline void Type(QWidget* window, const char* field, const QString& text) {
    auto* e = window->findChild<QLineEdit*>(field);
    QVERIFY2(e, field);
    e->clear();
    QTest::keyClicks(e, text);
}

}  // namespace kmqtest
