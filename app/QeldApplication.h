#pragma once
// The application object of patient-review: no exception may cross the event loop, and
// SIGTERM/SIGINT end the program in order.

#include <QApplication>
#include <functional>

namespace qeld {

class QeldApplication : public QApplication {
    Q_OBJECT
public:
    QeldApplication(int& argc, char** argv);
    ~QeldApplication() override;

    // An exception that leaves an event handler is caught here and its message shown: by
    // the sign-on's handler while one is installed (kmq::ApplicationExceptionHandler), else
    // in a message box (ShowException). The program carries on.
    bool notify(QObject* receiver, QEvent* event) override;

    // How a caught exception is shown; replaceable so tests can observe it.
    static std::function<void(const QString& message)> ShowException;
};

// Routes SIGTERM and SIGINT through a self-pipe into the event loop. On a signal the
// termination flag is set, open modal windows are rejected and every running event loop
// is told to end (QCoreApplication::exit(0)); event loops started afterwards return at
// once. The entry then closes its main window and frees the broker, which says goodbye.
// Nothing is freed from inside the signal's slot, so code waiting on a modal window
// unwinds over live objects. Call once, after the application object exists.
void InstallTerminationSignals();

// True once SIGTERM or SIGINT arrived; modal dialogs then return at once.
bool TerminationRequested();

}  // namespace qeld
