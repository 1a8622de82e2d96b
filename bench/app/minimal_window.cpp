// The start-up baseline: a minimal Qt Widgets program that shows one main window.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setObjectName(QStringLiteral("minimal"));
    window.setCentralWidget(new QLabel(QStringLiteral("A minimal window")));
    window.resize(480, 320);
    window.show();
    return app.exec();
}
