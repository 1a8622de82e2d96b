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

// A loopback port nobody listens on (just released).
inline int UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Replaces the field's text with keystrokes.
inline void Type(QWidget* window, const char* field, const QString& text) {
    auto* e = window->findChild<QLineEdit*>(field);
    QVERIFY2(e, field);
    e->clear();
    QTest::keyClicks(e, text);
}

}  // namespace kmqtest
