// The start-up baselines: a minimal Qt Widgets program that shows one main window; with
//   bench_minimal_window SERVER PORT ACCESS;VERIFY
// it first signs on silently through a bare broker (handshake, sign-on with the preset codes,
// nothing else), the like-for-like floor of a program whose first window needs the server.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "broker/Trpcb.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::unique_ptr<kmq::TRPCBroker> broker;
    if (argc == 4) {
        broker = std::make_unique<kmq::TRPCBroker>();
        broker->SetServer(argv[1]);
        broker->ListenerPort = std::atoi(argv[2]);
        broker->PresetAVCodes = argv[3];
        broker->ShowErrorMsgs = kmq::semQuiet;
        broker->SetConnected(true);
        if (!broker->Connected()) {
            std::fprintf(stderr, "bench_minimal_window: sign-on failed: %s\n",
                         broker->LastError.c_str());
            return 1;
        }
    }
    QMainWindow window;
    window.setObjectName(QStringLiteral("minimal"));
    window.setCentralWidget(new QLabel(QStringLiteral("A minimal window")));
    window.resize(480, 320);
    window.show();
    return app.exec();
}
