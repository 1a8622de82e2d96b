#include "broker/RpcNet.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <memory>
#include <mutex>
#include <thread>

namespace kmq {
namespace {

// One look-up's answer, shared between the waiting GUI thread and the worker, which may
// outlive the wait when it was aborted.
struct Lookup {
    std::mutex mutex;
    bool done = false;
    std::string address;  // empty: the name did not resolve
};

// The worker posts its completion to the application object; this guard keeps it from
// posting to an application object that is being destroyed.
std::mutex g_appMutex;
bool g_appAlive = false;
bool g_postRoutineAdded = false;

void AppGoingAway() {
    std::lock_guard lock(g_appMutex);
    g_appAlive = false;
}

bool g_inProgress = false;
bool g_abort = false;
QEventLoop* g_wait = nullptr;
std::shared_ptr<Lookup> g_current;

std::string FirstIPv4Address(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    return ok ? std::string(text) : std::string();
}

void Complete(const std::shared_ptr<Lookup>& lookup) {
    if (g_current == lookup && g_wait) g_wait->quit();
}

// Restores the cursor when the look-up set the busy one.
class BusyCursor {
public:
    BusyCursor() {
        m_set = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
                !QGuiApplication::overrideCursor();
        if (m_set) QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    }
    ~BusyCursor() {
        if (m_set) QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_set = false;
};

}  // namespace

bool IsDottedNumber(const std::string& text) {
    for (char c : text)
        if (c != '.' && (c < '0' || c > '9')) return false;
    return true;
}

bool ResolveInProgress() { return g_inProgress; }

void AbortResolve() {
    if (!g_inProgress) return;
    g_abort = true;
    if (g_wait) g_wait->quit();
}

std::string ResolveAddress(const std::string& host) {
    if (IsDottedNumber(host)) return host;
    if (host.empty()) return "No Name to Resolve!";
    if (g_inProgress) return "Call in Progress";

    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        const std::string address = FirstIPv4Address(host);
        return address.empty() ? "Unknown!" : address;
    }
    {
        std::lock_guard lock(g_appMutex);
        g_appAlive = true;
        if (!g_postRoutineAdded) {
            qAddPostRoutine(AppGoingAway);
            g_postRoutineAdded = true;
        }
    }

    BusyCursor cursor;
    g_inProgress = true;
    g_abort = false;
    auto lookup = std::make_shared<Lookup>();
    g_current = lookup;
    std::thread([lookup, host] {
        const std::string address = FirstIPv4Address(host);
        {
            std::lock_guard lock(lookup->mutex);
            lookup->address = address;
            lookup->done = true;
        }
        std::lock_guard lock(g_appMutex);
        if (g_appAlive)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [lookup] { Complete(lookup); }, Qt::QueuedConnection);
    }).detach();

    QEventLoop wait;
    g_wait = &wait;
    for (;;) {
        {
            std::lock_guard lock(lookup->mutex);
            if (lookup->done || g_abort) break;
        }
        // A non-zero answer: the application is ending and every wait returns at once.
        if (wait.exec() != 0) g_abort = true;
    }
    g_wait = nullptr;
    g_current.reset();
    g_inProgress = false;

    if (g_abort) return "Abort!";
    std::lock_guard lock(lookup->mutex);
    return lookup->address.empty() ? "Unknown!" : lookup->address;
}

}  // namespace kmq
