/*
 * Builds a band coloured through its palette, which child labels inherit; it must fill its own
 * background for the navy to be painted.
 */
#include "app/QeldWindowParts.h"

#include <QColor>
#include <QFrame>
#include <QPalette>

namespace qeld {

QFrame* NavyBand(QWidget* parent, const char* name) {
    auto* band = new QFrame(parent);
    band->setObjectName(QLatin1String(name));
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 128));
    pal.setColor(QPalette::WindowText, Qt::white);
    band->setPalette(pal);
    return band;
}

}  // namespace qeld
