#include <QtTest>
class TestLXComboBox : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TestLXComboBox)
#include "tst_lxcombobox.moc"
