/*
 * Shows the server's answer about a chosen patient and steers the surrounding window by it.
 * ConfirmPatient fetches and parses the reply into one process-wide confirmation, then runs
 * LoadMessages and LoadPatient, which both draw from a view composed of it. Through m_window they
 * also switch the window's own buttons and heading, each used only when it is set. A security
 * notice holds Next back until btnAgreeClick has logged the access, lifted the restriction and run
 * the same two loads again.
 */
#include "patient/QELD_uPtSelect.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/QELD_uAPI.h"
#include "app/QELD_uOkMsgDlg.h"
#include "patient/HelpViewer.h"
#include "review/QELD_uGetters.h"

namespace qeld {
namespace {

// Null until the first ConfirmPatient and replaced by each later one, so a pointer got from
// CurrentConfirmation() must not be kept across a new confirmation.
std::unique_ptr<TPatient> g_confirmation;

QFrame* WhitePanel(const char* name, QWidget* parent) {
    auto* p = new QFrame(parent);
    p->setObjectName(QLatin1String(name));
    // Without this a child widget does not paint its Window colour, and the white set below would
    // not show.
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, Qt::white);
    p->setPalette(pal);
    return p;
}

void SetTabStop(QWidget* w, bool on) {
    if (w) w->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}

}  // namespace

TPatient* CurrentConfirmation() { return g_confirmation.get(); }

QPixmap NotificationPicture(const std::string& name) {
    QColor fill;
    QString sign;
    if (name == "MLERROR") {
        fill = QColor(0xC0, 0x10, 0x10);
        sign = QStringLiteral("X");
    } else if (name == "MLINFO") {
        fill = QColor(0x10, 0x40, 0xB0);
        sign = QStringLiteral("i");
    } else if (name == "MLWARNING") {
        fill = QColor(0xF0, 0xC0, 0x00);
        sign = QStringLiteral("!");
    } else if (name == "MLSECURITY") {
        fill = QColor(0x60, 0x20, 0x80);
        sign = QString();
    } else {
        return {};
    }
    QPixmap pm(32, 32);
    // A new pixmap's contents are undefined, so it is cleared before the shape is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(fill);
    if (name == "MLWARNING") {
        QPainterPath tri;
        tri.moveTo(16, 2);
        tri.lineTo(30, 29);
        tri.lineTo(2, 29);
        tri.closeSubpath();
        p.drawPath(tri);
    } else if (name == "MLSECURITY") {
        // A padlock: shackle and body.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(fill, 3));
        // Angles are in sixteenths of a degree from three o'clock: 180 * 16 draws the upper half.
        // The rectangle spans x 9 to 23 with its middle at y 11, just where the two straight lines
        // start.
        p.drawArc(QRectF(9, 3, 14, 16), 0, 180 * 16);
        p.drawLine(QPointF(9, 11), QPointF(9, 15));
        p.drawLine(QPointF(23, 11), QPointF(23, 15));
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(fill);
        // Drawn after the shackle so that the body, from y 14 down, covers the line ends at y 15.
        p.drawRoundedRect(QRectF(5, 14, 22, 16), 3, 3);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(14, 19, 4, 4));
    } else {
        p.drawEllipse(QRectF(1, 1, 30, 30));
    }
    if (!sign.isEmpty()) {
        QFont f(QStringLiteral("Arial"), 14, QFont::Bold);
        p.setFont(f);
        p.setPen(name == "MLWARNING" ? Qt::black : Qt::white);
        // The warning sign sits 6 lower, centred at y 20 instead of 14, where the triangle is wide
        // enough for it.
        p.drawText(QRect(0, name == "MLWARNING" ? 6 : 0, 32, 28), Qt::AlignCenter, sign);
    }
    return pm;
}

TQELD_framPtSelect::TQELD_framPtSelect(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("TQELD_framPtSelect"));
    SetHelpContext(this, kHelpContext);

    scrollBox = new QScrollArea(this);
    scrollBox->setObjectName(QStringLiteral("ScrollBox1"));
    scrollBox->setAccessibleName(QStringLiteral("Patient details and notifications"));
    scrollBox->setFrameShape(QFrame::NoFrame);
    scrollBox->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(2);

    pnlPtMsg = WhitePanel("pnlPtMsg", inner);
    SetHelpContext(pnlPtMsg, kMessagePanelHelpContext);
    Image1 = new QLabel(pnlPtMsg);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(32, 32);
    Image1->hide();
    sTextAMessage = new QLabel(pnlPtMsg);
    sTextAMessage->setObjectName(QStringLiteral("sTextAMessage"));
    sTextAMessage->setWordWrap(true);
    sTextAMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Keeps "<" and "&" in a server text as typed characters instead of letting the label read
    // them as markup.
    sTextAMessage->setTextFormat(Qt::PlainText);
    auto* msgLayout = new QHBoxLayout(pnlPtMsg);
    msgLayout->setContentsMargins(5, 5, 5, 5);
    msgLayout->addWidget(Image1, 0, Qt::AlignTop);
    msgLayout->addWidget(sTextAMessage, 1);
    pnlPtMsg->setFixedHeight(20);
    pnlPtMsg->setEnabled(false);

    pnlPatient = WhitePanel("pnlPatient", inner);
    sTextAPatient = new QLabel(pnlPatient);
    sTextAPatient->setObjectName(QStringLiteral("sTextAPatient"));
    sTextAPatient->setTextFormat(Qt::PlainText);
    sTextAPatient->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sTextAPatient->setFocusPolicy(Qt::StrongFocus);
    sTextAPatient->setTextInteractionFlags(Qt::TextSelectableByKeyboard |
                                           Qt::TextSelectableByMouse);
    SetHelpContext(sTextAPatient, kHelpContext);
    auto* patLayout = new QVBoxLayout(pnlPatient);
    patLayout->setContentsMargins(5, 5, 5, 5);
    patLayout->addWidget(sTextAPatient);

    innerLayout->addWidget(pnlPtMsg);
    innerLayout->addWidget(pnlPatient, 1);
    // Hands inner, made without a parent, over to the scroll area. It comes after the layout is in
    // place, as a layout added later would not be picked up properly.
    scrollBox->setWidget(inner);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollBox);
}

bool TQELD_framPtSelect::ConfirmPatient(kmq::TRPCBroker& broker, const std::string& dfn) {
    m_broker = &broker;
    m_dfn = dfn;
    // LoadMessages only ever sets this flag and hides Cancel, so both are put back here; otherwise
    // one patient's error would carry over to the next.
    m_cannotSelect = false;
    if (m_window.cancel) m_window.cancel->show();
    std::vector<std::string> reply;
    GetPatientConfirmation(broker, dfn, reply);
    g_confirmation = std::make_unique<TPatient>(ReadPtSelectReply(reply));
    LoadMessages(*g_confirmation);
    LoadPatient(*g_confirmation);
    return true;
}

void TQELD_framPtSelect::LoadMessages(const TPatient& patient) {
    const PtSelectView v = ComposePtSelectView(patient);
    // The picture goes first, since a view without a bitmap would otherwise keep the previous
    // patient's.
    Image1->clear();
    Image1->hide();
    m_picture.clear();
    pnlPtMsg->setFixedHeight(v.messagePanelHeight);
    pnlPtMsg->setEnabled(v.messagePanelEnabled);
    if (!v.bitmap.empty()) {
        Image1->setPixmap(NotificationPicture(v.bitmap));
        Image1->show();
        m_picture = v.bitmap;
    }
    if (v.messageHelpContext > 0) SetHelpContext(sTextAMessage, v.messageHelpContext);
    if (v.errorSeen) {
        m_cannotSelect = true;
        if (m_window.cancel) m_window.cancel->hide();
    }
    // An error outranks a security notice: with both present, agreeing is not offered, because the
    // record cannot be selected anyway.
    if (v.securitySeen && !v.errorSeen) {
        if (m_window.next) m_window.next->setEnabled(false);
        if (m_window.agree) {
            m_window.agree->setText(QString::fromLatin1(kAgreeCaption));
            m_window.agree->show();
            SetTabStop(m_window.agree, true);
        }
    }
    sTextAMessage->setText(ToQ(v.messageText));
    if (v.errorSeen) {
        if (m_window.next) {
            // Next stays usable after an error because it is then the way back: with cannotSelect
            // set, DecideNext answers ToSelection.
            m_window.next->setEnabled(true);
            SetTabStop(m_window.next, true);
        }
        if (m_window.agree) m_window.agree->hide();
    }
    if (m_window.heading) m_window.heading->setText(QString::fromLatin1(v.heading.c_str()));
}

void TQELD_framPtSelect::LoadPatient(const TPatient& patient) {
    const PtSelectView v = ComposePtSelectView(patient);
    // Without identifiers Next stays as LoadMessages left it; with them this choice replaces that
    // one, so LoadPatient has to run second.
    if (m_window.next && !patient.Identifiers.empty()) {
        const bool on = v.next == PtSelectView::Next::Enabled;
        m_window.next->setEnabled(on);
        if (on) SetTabStop(m_window.next, true);
    }
    sTextAPatient->setText(ToQ(v.patientText));
}

bool TQELD_framPtSelect::btnAgreeClick() {
    if (!g_confirmation || !m_broker) return false;
    // The full record is shown only once the access is on the server's log.
    std::string refusal;
    // On failure everything stays restricted and Agree can be pressed again; a message appears
    // only if the server gave a text.
    if (!LogSensitiveAccess(*m_broker, m_dfn, &refusal)) {
        if (!refusal.empty()) ShowOkMessage(refusal);
        return false;
    }
    // Changes the shared confirmation itself, so CurrentConfirmation() shows the new state too,
    // and the reload needs no second request for the patient.
    g_confirmation->Restricted = false;
    LoadMessages(*g_confirmation);
    LoadPatient(*g_confirmation);
    sTextAPatient->setFocus();
    if (m_window.next) {
        // Has to follow the reload, as LoadMessages turns Next off whenever the view still reports
        // the security notice.
        m_window.next->setEnabled(true);
        SetTabStop(m_window.next, true);
    }
    return true;
}

}  // namespace qeld
