/*
 * Keeps exceptions from event handlers out of Qt's event loop and turns termination signals into
 * an orderly exit. The signal handler only writes a byte to a pipe; a socket notifier then does
 * the real work in the event loop, where Qt calls are allowed. There it sets the flag that
 * TerminationRequested reports, closes modal windows and ends the loop.
 */
#include "app/QeldApplication.h"

#include <fcntl.h>
#include <unistd.h>

#include <QMessageBox>
#include <QSocketNotifier>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>

#include "app/QELD_uAPI.h"
#include "signon/SignOnWindowsQt.h"

namespace qeld {
namespace {

// Index 0 is the read end and 1 the write end; -1 means the pipe has not been created.
int g_signalPipe[2] = {-1, -1};
std::atomic<bool> g_terminating{false};

extern "C" void OnTerminationSignal(int) {
    // Only async-signal-safe work here: one byte into the pipe.
    const int saved = errno;
    // The value is irrelevant, as the reader discards it. If the non-blocking pipe is full the
    // write fails, but the bytes already waiting still wake the notifier.
    const char byte = 1;
    if (g_signalPipe[1] >= 0) (void)::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

void DefaultShowException(const QString& message) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                          message);
}

}  // namespace

std::function<void(const QString&)> QeldApplication::ShowException = DefaultShowException;

QeldApplication::QeldApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QeldApplication::~QeldApplication() = default;

bool QeldApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        // The sign-on installs its own exception box while its window is up.
        if (const kmq::ExceptionHandler& handler = kmq::ApplicationExceptionHandler()) {
            handler(e);
        } else if (ShowException) {
            ShowException(DisplayText(e.what()));
        }
    } catch (...) {
        if (ShowException) ShowException("An unexpected error occurred.");
    }
    // Reached only after an exception; the event is reported as not handled.
    return false;
}

bool TerminationRequested() { return g_terminating.load(); }

void InstallTerminationSignals() {
    if (g_signalPipe[0] < 0) {
        // Without a pipe no handlers are installed, so the signals keep the action they had
        // before.
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char buf[16];
        // Empties the pipe until the non-blocking read finds nothing; leftover bytes would trigger
        // the notifier again.
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        // Only the first signal starts the shutdown; later ones are drained and ignored.
        if (g_terminating.exchange(true)) return;
        // Reject open modal windows so their callers see a plain refusal.
        while (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            // A window that refuses to close would otherwise keep this loop running forever.
            if (QApplication::activeModalWidget() == modal) break;
        }
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    // Lets many interrupted system calls resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace qeld
