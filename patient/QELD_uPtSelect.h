#pragma once
// TQELD_framPtSelect: the confirmation frame on page 1 of the patient window. It asks the
// server what the user must know about the chosen patient ("QELD TQELDPATIENT" "SELECT"),
// shows the notifications and the identifying lines, sets the window's Next, Cancel and
// Agree buttons and the page heading, and logs access to a sensitive record ("LOGSEC").
// GUI thread only.

#include <QFrame>
#include <QPixmap>
#include <memory>
#include <string>

#include "patient/QELD_uPtSelect_logic.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace kmq {
class TRPCBroker;
}

namespace qeld {

// The current confirmation patient: replaced (and the previous one freed) by each
// confirmation; null before the first.
TPatient* CurrentConfirmation();

// The 32 by 32 picture of a notification kind by its resource name ("MLERROR", "MLINFO",
// "MLWARNING", "MLSECURITY"); a null pixmap for other names.
QPixmap NotificationPicture(const std::string& name);

class TQELD_framPtSelect : public QFrame {
    Q_OBJECT
public:
    explicit TQELD_framPtSelect(QWidget* parent = nullptr);

    // The patient window's controls that the frame sets. Not owned.
    struct WindowControls {
        QPushButton* next = nullptr;
        QPushButton* cancel = nullptr;
        QPushButton* agree = nullptr;
        QLabel* heading = nullptr;  // heading of the confirmation page
    };
    void SetWindowControls(const WindowControls& controls) { m_window = controls; }

    // The confirmation load for a patient number: a new current TPatient from the server's
    // reply, shown with LoadMessages and LoadPatient. Shows the Cancel button again and
    // forgets an earlier error notification first. Always answers true (a failed call has
    // been shown by the call routine and leaves an empty confirmation).
    bool ConfirmPatient(kmq::TRPCBroker& broker, const std::string& dfn);

    // Shows the patient's notifications: the message panel, the picture of the last one, the
    // heading; an error hides Cancel and leaves Next enabled (it then leads back to patient
    // selection); a security notification locks Next and shows Agree.
    void LoadMessages(const TPatient& patient);
    // Shows the identifying lines (restricted values while restricted); each line sets Next.
    void LoadPatient(const TPatient& patient);
    // Logs the access to the record, clears the restriction and shows the full record.
    // When the access could not be logged (the call failed, or the server refused: its
    // reason is shown) the record stays restricted and Next locked, and this answers false.
    bool btnAgreeClick();

    // An error notification was shown: the record cannot be selected.
    bool CannotSelect() const { return m_cannotSelect; }
    // The picture shown by Image1 ("" when none).
    const std::string& ShownPicture() const { return m_picture; }

    QScrollArea* scrollBox;
    QFrame* pnlPtMsg;
    QLabel* Image1;
    QLabel* sTextAMessage;
    QFrame* pnlPatient;
    QLabel* sTextAPatient;

    static constexpr int kHelpContext = 1512;
    static constexpr int kMessagePanelHelpContext = 2;

private:
    WindowControls m_window;
    kmq::TRPCBroker* m_broker = nullptr;
    std::string m_dfn;
    bool m_cannotSelect = false;
    std::string m_picture;
};

}  // namespace qeld
