#pragma once
// TQELD_MsgTxFer: the "Sending Message" window shown while a review is stored and
// completed: on top of the other windows, not modal, and without title-bar buttons, so the
// coordinator cannot close it. A busy indicator stands in for the file-copy animation.
//
// Also here: SendCompletedReviewMessage, which mails the completed review's text to the
// configured recipient in the five steps of "QELD TQELDMESSAGE".

#include <QDialog>
#include <string>

class QLabel;
class QProgressBar;

namespace qeld {

class TQELD_MsgTxFer : public QDialog {
    Q_OBJECT
public:
    explicit TQELD_MsgTxFer(QWidget* parent = nullptr);

    QProgressBar* Animate1;  // the animation, 272 by 60 pixels
    QLabel* lblPleaseWait;

    void StartAnimation();
    void StopAnimation();
    bool AnimationRunning() const { return m_running; }

    // Shows the window with its animation running and lets it paint once.
    void ShowSending();
    // Stops the animation and closes the window.
    void CloseSending();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_running = false;
    bool m_closing = false;
};

// The window of the run; SendingWindow() makes it on first use when the entry has not.
extern TQELD_MsgTxFer* QELD_MsgTxFer;
TQELD_MsgTxFer& SendingWindow();

// Where completed reviews are mailed: the machine-scope setting "ReviewMailRecipient"
// under "Software\Morva\QELD", read each time; the demo address when it is missing or
// empty.
inline constexpr const char* kRecipientKey = "Software\\Morva\\QELD";
inline constexpr const char* kRecipientValue = "ReviewMailRecipient";
inline constexpr const char* kDemoRecipient = "telo.reviews@morva.example";
std::string CompletedReviewRecipient();

// "COMPLETED PATIENT REVIEW " and today's date in the regional short-date form.
std::string CompletedReviewSubject();

// Mails the current review's TextLines (composed with the identity masked): "CREATE",
// "SUBJECT", "APPEND" with the lines, "SENDTO" the recipient, "EXECUTE". A failed step is
// reported by CallServer and the next one runs all the same. TextLines is emptied
// afterwards. Returns true.
bool SendCompletedReviewMessage();

}  // namespace qeld
