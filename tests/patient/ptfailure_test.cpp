// The patient window when the server goes away: every failed call is shown, nothing of the
// previous patient is left under a new number, and a sensitive record whose access could not
// be logged stays locked.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "app/QELD_uObjects.h"
#include "app/QELD_uOkMsgDlg.h"
#include "app/QeldWiring.h"
#include "broker/Trpcb.h"
#include "controls/LXCtrls.h"
#include "patient/QELD_uFrmPtMain.h"
#include "patient/QELD_uPtSelect.h"
#include "tests/support/DevServer.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/SignOnRunner.h"

using namespace qeld;

class TestPatientWindowFailures : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void failedCallsLeaveNoOtherPatientBehind();
    void accessThatCouldNotBeLoggedKeepsTheRecordLocked();

private:
    // Selects a seed name by its patient number (the list may page to bring it into view).
    void SelectListed(const QString& dfn);
    // Selects it and presses Enter.
    void ChooseListed(const QString& dfn);
    static bool IsDataError(const QString& text) {
        return text.startsWith("Error encountered retrieving Morva data.");
    }

    std::unique_ptr<kmqtest::SignOnRunner> m_run;  // the devserver and the broker
    kmq::TRPCBroker* m_broker = nullptr;           // m_run's
    TQELD_frmPtMain* m_window = nullptr;
};

void TestPatientWindowFailures::init() {
    m_run = std::make_unique<kmqtest::SignOnRunner>();
    QELD_frmOkMsgDlg = new TQELD_frmOkMsgDlg;
    m_broker = &m_run->broker();
    QCOMPARE(m_run->Silently(), std::string());
    QVERIFY(m_broker->CreateContext(kAppContext));
    SetProcessObjects(m_broker);
    m_window = new TQELD_frmPtMain(m_broker);
    m_window->show();
    QCOMPARE(m_window->cboPatient->List()->ShortListCount(), 40);
}

void TestPatientWindowFailures::cleanup() {
    delete m_window;
    m_window = nullptr;
    delete CurrentPatient;
    CurrentPatient = nullptr;
    delete CurrentOutcome;
    CurrentOutcome = nullptr;
    delete CurrentUser;
    CurrentUser = nullptr;
    SetProcessBroker(nullptr);
    m_run.reset();
    m_broker = nullptr;
    delete QELD_frmOkMsgDlg;
    QELD_frmOkMsgDlg = nullptr;
    QVERIFY(!QApplication::activeModalWidget());
}

void TestPatientWindowFailures::SelectListed(const QString& dfn) {
    kmq::TLXListBox* list = m_window->cboPatient->List();
    for (int i = 0; i < list->ShortListCount(); ++i) {
        if (list->Strings(i).section('^', 0, 0) != dfn) continue;
        m_window->cboPatient->SetItemIndex(i);
        // Enter picks the list's focused item: it is the one just selected.
        QCOMPARE(list->FocusIndex(), i);
    }
    QCOMPARE(m_window->cboPatient->SelectedID().toString(), dfn);
}

void TestPatientWindowFailures::ChooseListed(const QString& dfn) {
    SelectListed(dfn);
    QTest::keyClick(m_window->cboPatient->Edit(), Qt::Key_Return);
}

void TestPatientWindowFailures::failedCallsLeaveNoOtherPatientBehind() {
    ChooseListed("29");
    QCOMPARE(m_window->lblPtDemogs->text(), QString("Patient:  SMITH,JOHN ALBERT"));
    QTest::mouseClick(m_window->btnBack, Qt::LeftButton);

    // Selected while the server still answers the list's paging; chosen once it is gone.
    SelectListed("30");
    m_run->server().stop();
    kmqtest::ModalDriver modal;
    modal.accept().accept();  // the confirmation, then the core data
    QTest::keyClick(m_window->cboPatient->Edit(), Qt::Key_Return);
    QTRY_VERIFY(modal.done());
    QCOMPARE(modal.texts().size(), 2);
    QVERIFY2(IsDataError(modal.texts()[0]) && IsDataError(modal.texts()[1]),
             qPrintable(modal.texts().join("|")));
    QVERIFY(modal.texts()[0].contains("Remote procedure: QELD TQELDPATIENT"));
    QVERIFY(modal.texts()[1].contains("Remote procedure: QELD PTINFO CORE"));
    QVERIFY(modal.problems().isEmpty());

    // The window is on the confirmation page of patient 30 with nothing confirmed: no other
    // patient's name or number is shown or kept.
    QCOMPARE(m_window->CurrentPage(), int(pgConfirm));
    QCOMPARE(CurrentPatient->DFN, std::string("30"));
    QCOMPARE(CurrentPatient->FullName, std::string());
    QCOMPARE(CurrentPatient->SSN, std::string());
    QCOMPARE(m_window->lblPtDemogs->text(), QString("Patient:  ,"));
    QCOMPARE(m_window->lblHeading[pgConfirm]->text(), QString("Confirm Patient Selection"));
    QCOMPARE(m_window->framPtSelect->sTextAPatient->text(), QString());
    QVERIFY(!m_window->btnNext->isEnabled());
}

void TestPatientWindowFailures::accessThatCouldNotBeLoggedKeepsTheRecordLocked() {
    ChooseListed("14");
    QVERIFY(m_window->btnAgree->isVisible());
    QVERIFY(!m_window->btnNext->isEnabled());

    m_run->server().stop();
    kmqtest::ModalDriver modal;
    modal.accept();
    QTest::mouseClick(m_window->btnAgree, Qt::LeftButton);
    QTRY_VERIFY(modal.done());
    QVERIFY(IsDataError(modal.texts().value(0)));
    QVERIFY(modal.texts()[0].contains("Remote procedure: QELD TQELDPATIENT"));
    QVERIFY(modal.problems().isEmpty());

    QVERIFY(CurrentConfirmation()->Restricted);
    QVERIFY(!m_window->btnNext->isEnabled());
    QVERIFY(m_window->btnAgree->isEnabled());
    QCOMPARE(m_window->btnAgree->text(), QString("&I understand the security issues"));
    QVERIFY(m_window->framPtSelect->sTextAPatient->text().contains("*SENSITIVE*"));
}

QTEST_MAIN(TestPatientWindowFailures)
#include "ptfailure_test.moc"
