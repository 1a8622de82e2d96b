// A Qt generic plugin for the start-up benchmark: loaded into any Qt program through
// QT_QPA_GENERIC_PLUGINS=kmqwindowprobe, it writes one line to the descriptor named by
// KMQ_PROBE_FD the first time each top-level window is painted:
//   "<CLOCK_MONOTONIC nanoseconds> <class name> <object name>"
// so that a program's start-up can be timed from outside without changing the program.

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QSet>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

class Probe : public QObject {
public:
    explicit Probe(int fd) : m_fd(fd) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && !m_seen.contains(w)) {
                m_seen.insert(w);
                timespec ts{};
                ::clock_gettime(CLOCK_MONOTONIC, &ts);
                char line[512];
                const int n =
                    std::snprintf(line, sizeof line, "%lld %s %s\n",
                                  static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec,
                                  w->metaObject()->className(),
                                  w->objectName().isEmpty() ? "-" : qPrintable(w->objectName()));
                if (n > 0 && ::write(m_fd, line, size_t(n)) < 0) {
                    // The benchmark has stopped listening; nothing more to tell.
                }
            }
        }
        return false;
    }

private:
    int m_fd;
    QSet<QObject*> m_seen;  // pointers only compared, never followed
};

}  // namespace

class WindowProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowprobe.json")
public:
    QObject* create(const QString& key, const QString&) override {
        const char* fd = std::getenv("KMQ_PROBE_FD");
        if (key.compare(QLatin1String("kmqwindowprobe"), Qt::CaseInsensitive) != 0 || !fd ||
            !QCoreApplication::instance())
            return nullptr;
        auto* probe = new Probe(std::atoi(fd));
        QCoreApplication::instance()->installEventFilter(probe);
        return probe;
    }
};

#include "WindowProbe.moc"
