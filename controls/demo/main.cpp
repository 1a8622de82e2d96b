// lxlist-demo: a simple-style long-list combo over a synthetic million names, paged through
// OnNeedData in batches of 44 like the server's patient list, and a drop-down check-box combo.
//   lxlist-demo [--grab FILE.png]   (with --grab: show, save a picture of the window, quit)
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "controls/LXCtrls.h"
#include "controls/demo/SyntheticNames.h"

namespace {

// The simple-style long-list combo over the synthetic million.
kmq::TLXComboBox* PatientCombo(QWidget* window, const kmq::lx::SyntheticNames& names) {
    auto* cbo = new kmq::TLXComboBox(window);
    cbo->setObjectName(QStringLiteral("cboPatient"));
    cbo->setStyle(kmq::lxcsSimple);
    cbo->setLongList(true);
    // Records look like "1^NAME^x0000"; showing pieces 2 and 3 leaves the leading number out of
    // the row.
    cbo->setPieces(QStringLiteral("2,3"));
    cbo->setTabPositions(QStringLiteral("20,25,30"));
    cbo->setMinimumSize(217, 195);
    cbo->SetAccessibleNames(QStringLiteral("Patient name"), QStringLiteral("Patients"));
    // The handler keeps a reference to names, so the table must outlive the combo; the shared
    // million does. Conversion to Latin-1 gives one byte per character, which Fetch compares with
    // the stored names.
    cbo->OnNeedData = [cbo, &names](QObject*, const QString& start, int direction, int) {
        cbo->AddPage(names.Fetch(start.toLatin1().toStdString(), direction));
    };
    return cbo;
}

// The drop-down check-box combo of review sections.
kmq::TLXComboBox* SectionsCombo(QWidget* window) {
    auto* cbx = new kmq::TLXComboBox(window);
    cbx->setObjectName(QStringLiteral("cboSections"));
    cbx->setStyle(kmq::lxcsDropDown);
    cbx->setCheckBoxes(true);
    cbx->List()->setAllowGrayed(true);
    cbx->setItems({QStringLiteral("1^Other health problems"), QStringLiteral("2^Living skills"),
                   QStringLiteral("3^Orientation and mobility"), QStringLiteral("4^Visual skills"),
                   QStringLiteral("5^Manual skills"),
                   QStringLiteral("6^Blind-rehabilitation experience")});
    cbx->setPieces(QStringLiteral("2"));
    // The string has six characters against the six items set above; keep the two in step when the
    // list changes.
    cbx->List()->setCheckStates(QStringLiteral("101000"));
    cbx->SetAccessibleNames(QStringLiteral("Sections"), QStringLiteral("Section list"));
    return cbx;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lxlist-demo"));
    QString grabTo;
    const QStringList args = app.arguments();
    const qsizetype g = args.indexOf(QStringLiteral("--grab"));
    // A --grab without a file name after it leaves grabTo empty, and the demo then runs as an
    // ordinary window.
    if (g >= 0 && g + 1 < args.size()) grabTo = args[g + 1];

    const auto& names = kmq::lx::SyntheticNames::Million();

    // Declared after app so that it is destroyed first, as widgets must not outlive QApplication.
    // The labels and combos have it as their parent and are deleted with it.
    QWidget window;
    window.setObjectName(QStringLiteral("frmLXDemo"));
    window.setWindowTitle(QStringLiteral("Long-list controls"));
    auto* layout = new QVBoxLayout(&window);
    auto* hint = new QLabel(
        QStringLiteral("Patients (%1 names, paged 44 at a time):").arg(qulonglong(names.size())));
    hint->setObjectName(QStringLiteral("lblPatients"));
    layout->addWidget(hint);
    kmq::TLXComboBox* cbo = PatientCombo(&window, names);
    // The stretch factor gives spare height to the patient list rather than to the labels.
    layout->addWidget(cbo, 1);
    auto* lbl = new QLabel(QStringLiteral("Review sections:"));
    lbl->setObjectName(QStringLiteral("lblSections"));
    layout->addWidget(lbl);
    kmq::TLXComboBox* cbx = SectionsCombo(&window);
    layout->addWidget(cbx);

    // PatientCombo has already set OnNeedData by now. For an empty start text an ascending Fetch
    // begins at the first name.
    cbo->InitLongList(QString());
    window.resize(300, 330);
    window.show();
    if (!grabTo.isEmpty()) {
        // The timers fire only inside app.exec(), so the locals captured by reference are still
        // alive. The second delay returns to the event loop, giving the new text time to be
        // handled and painted before the picture is taken.
        QTimer::singleShot(100, &window, [&] {
            cbo->setText(QStringLiteral("SMI"));
            QTimer::singleShot(100, &window, [&] {
                window.grab().save(grabTo);
                cbx->SetDroppedDown(true);
                // The opened panel is saved as a second picture whose suffix is added to the full
                // name: "a.png" gives "a.png.drop.png".
                cbx->DropPanel()->grab().save(grabTo + QStringLiteral(".drop.png"));
                app.quit();
            });
        });
    }
    return app.exec();
}
