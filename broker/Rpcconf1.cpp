/*
 * Gathers the servers a user can connect to and settles on one, directly when there is a single
 * entry and otherwise through a modal window. The window's handlers write the choice into the
 * process-wide SelectionState, and SelectServer copies it to its caller once exec() has returned.
 * ShowEntries must run before the window does, with at least one entry. For as long as the window
 * object exists, the application's help file property is replaced by the broker's.
 */
#include "broker/Rpcconf1.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <algorithm>
#include <cctype>

#include "broker/AddServer.h"
#include "broker/HelpProperties.h"
#include "broker/Kmqut1.h"
#include "broker/MFunStr.h"
#include "broker/RpcNet.h"
#include "broker/Trpcb.h"

namespace kmq {
namespace {

// The application's help file is kept in this QCoreApplication property by every window
// that replaces it for a while.
constexpr const char* kHelpFileProperty = "helpFile";

// Latin1 turns each byte into one character and Bytes reverses it, so registry names come back
// from the widgets unchanged. Characters beyond Latin-1 do not survive Bytes.
QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
std::string Bytes(const QString& s) { return s.toLatin1().toStdString(); }

bool SameText(const std::string& a, const std::string& b) {
    // The sizes must match first, because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // The unsigned char parameters matter: std::toupper is undefined for the negative
               // values a plain char can hold.
               return std::toupper(x) == std::toupper(y);
           });
}

QLabel* ValuePanel(const char* name, const char* designText, QWidget* parent) {
    auto* l = new QLabel(designText, parent);
    l->setObjectName(name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumWidth(110);
    return l;
}

}  // namespace

std::string DefaultServerEntry() { return std::string(kDefaultServer) + ",9200"; }

std::vector<std::string> KnownServers() {
    std::vector<std::string> entries, user;
    ReadRegValueNames(RegRoot::LocalMachine, kServersKey, entries);
    ReadRegValueNames(RegRoot::CurrentUser, kServersKey, user);
    for (const std::string& u : user) {
        // The whole entry is compared, so "SRV,9200" is dropped when "srv,9200" is listed, but
        // "srv,9300" is kept. As entries grows in the loop, user entries differing just in case
        // are merged too.
        const bool listed = std::any_of(entries.begin(), entries.end(),
                                        [&](const std::string& e) { return SameText(e, u); });
        if (!listed) entries.push_back(u);
    }
    // The default entry is listed, not written: the machine scope is the administrator's.
    if (entries.empty()) entries.push_back(DefaultServerEntry());
    return entries;
}

ServerSelection& SelectionState() {
    static ServerSelection state;
    return state;
}

int SelectServer(std::string& server, std::string& port) {
    ServerSelection& s = SelectionState();
    // Built even when a single entry makes showing it needless; its destructor puts the help file
    // back on return.
    TrpcConfig window;
    const std::vector<std::string> entries = KnownServers();
    // Preset for the single-entry path, where no handler runs; the window's handlers overwrite it.
    s.result = kServerChosen;
    if (entries.size() == 1) {
        // "srv,9200" splits into server "srv" and port "9200".
        s.server = Piece(entries[0], ",", 1);
        s.port = Piece(entries[0], ",", 2);
    } else {
        window.ShowEntries(entries);
        window.exec();
    }
    if (s.result == kServerChosen) {
        server = s.server;
        port = s.port;
    }
    return s.result;
}

TrpcConfig::TrpcConfig(QWidget* parent) : QDialog(parent) {
    setObjectName("rpcConfig");
    setWindowTitle("Connect To");
    // Fixed border, no title-bar buttons, on top.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setProperty(kHelpContextProperty, kConnectToHelpContext);
    // F1 and "What's this?" open the application's help page of this task.
    setProperty(kHelpTaskProperty, "signing-on");
    setWhatsThis(
        "Choose the Morva server to connect to. The address shows the server's network "
        "address, the port its listener port. \"New\" adds a server to this list for you.");

    cboServer = new QComboBox(this);
    cboServer->setAccessibleName("Server");
    cboServer->setObjectName("cboServer");
    cboServer->setEditable(false);
    cboServer->setMaxVisibleItems(6);
    cboServer->setToolTip("Choose a Server Name");
    cboServer->setMinimumWidth(240);

    auto* addressBox = new QGroupBox("Address:", this);
    Panel4 = ValuePanel("Panel4", "255.255.255.255", addressBox);
    (new QHBoxLayout(addressBox))->addWidget(Panel4);
    auto* portBox = new QGroupBox("Port:", this);
    pnlPort = ValuePanel("pnlPort", "99999", portBox);
    (new QHBoxLayout(portBox))->addWidget(pnlPort);

    btnOk = new QPushButton("&OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnHelp = new QPushButton("&Help", this);
    btnHelp->setObjectName("btnHelp");
    New = new QPushButton("&New", this);
    New->setObjectName("New");

    // activated fires when the user picks a row, not on setCurrentIndex, so ShowEntries and
    // NewClick have to update the port and address themselves.
    connect(cboServer, qOverload<int>(&QComboBox::activated), this, [this] { cboServerClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { butOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { butCancelClick(); });
    connect(New, &QPushButton::clicked, this, [this] { NewClick(); });
    connect(btnHelp, &QPushButton::clicked, this,
            [this] { QWhatsThis::showText(mapToGlobal(rect().center()), whatsThis(), this); });

    auto* values = new QHBoxLayout;
    values->addWidget(addressBox, 1);
    values->addWidget(portBox);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(New);
    buttons->addWidget(btnHelp);
    // Tab in reading order: the list, then the buttons from left to right.
    setTabOrder(cboServer, btnOk);
    setTabOrder(btnOk, btnCancel);
    setTabOrder(btnCancel, New);
    setTabOrder(New, btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cboServer);
    layout->addLayout(values);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // FormCreate: while the window is up the application's help file is the broker's.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Must be read before the property is replaced below, as FormClose writes this value back.
        m_savedHelpFile = Bytes(app->property(kHelpFileProperty).toString());
        const std::string dir = ReadRegString(RegRoot::LocalMachine, kBrokerKey, "BrokerDr");
        app->setProperty(kHelpFileProperty, Latin1(dir + "/tirlo.hlp"));
    }
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The child widgets that FormClose clears still exist here; QWidget deletes them after this body
// has run.
TrpcConfig::~TrpcConfig() { FormClose(); }

void TrpcConfig::ShowEntries(const std::vector<std::string>& entries) {
    m_entries = entries;
    cboServer->clear();
    for (const std::string& e : m_entries) cboServer->addItem(Latin1(e));
    cboServer->setCurrentIndex(0);
    ServerSelection& s = SelectionState();
    // front() needs a non-empty list, which KnownServers guarantees by adding the default entry.
    s.server = Piece(m_entries.front(), ",", 1);
    s.port = Piece(m_entries.front(), ",", 2);
    pnlPort->setText(Latin1(s.port));
    // Resolved last, so the selection and port are already in place if the look-up takes time.
    Panel4->setText(Latin1(ResolveAddress(s.server)));
}

void TrpcConfig::cboServerClick() {
    const int index = cboServer->currentIndex();
    // An empty list box reports index -1.
    if (index < 0 || index >= int(m_entries.size())) return;
    ServerSelection& s = SelectionState();
    // Rows and m_entries share their indexes because ShowEntries fills both in the same order and
    // NewClick appends to both.
    const std::string& entry = m_entries[size_t(index)];
    s.port = Piece(entry, ",", 2);
    pnlPort->setText(Latin1(s.port));
    s.server = Piece(entry, ",", 1);
    btnOk->setEnabled(true);
    Panel4->setText(Latin1(ResolveAddress(s.server)));
}

void TrpcConfig::butOkClick() {
    ServerSelection& s = SelectionState();
    // Set before accept(), which goes through done(); there an accepted close leaves the result as
    // it stands.
    s.result = kServerChosen;
    s.server = Piece(Bytes(cboServer->currentText()), ",", 1);
    s.port = Bytes(pnlPort->text());
    accept();
}

void TrpcConfig::butCancelClick() {
    ServerSelection& s = SelectionState();
    // What is left in the state on Cancel does not reach the caller, since SelectServer copies
    // server and port for kServerChosen alone.
    s.result = kServerCancelled;
    s.server = Bytes(cboServer->currentText());
    s.port = Bytes(pnlPort->text());
    reject();
}

void TrpcConfig::NewClick() {
    TfrmAddServer add(this);
    if (add.exec() != QDialog::Accepted) return;
    const std::string entry =
        Bytes(add.edtAddress->text()) + "," + Bytes(add.edtPortNumber->text());
    // The entry is the value's name and its data stays empty, which is why KnownServers reads
    // names. It goes to the user's own scope and is found there by the next KnownServers call.
    WriteRegString(RegRoot::CurrentUser, kServersKey, entry, "");
    m_entries.push_back(entry);
    cboServer->addItem(Latin1(entry));
    // Searching from the end selects the row just added even if the same text was listed before:
    // with three rows present, the new one is index 3 and is tried first.
    for (int i = cboServer->count() - 1; i >= 0; --i) {
        if (cboServer->itemText(i) == Latin1(entry)) {
            cboServer->setCurrentIndex(i);
            break;
        }
    }
    // setCurrentIndex emits no activated signal, so the handler is called directly to take over
    // the new entry's port and address.
    cboServerClick();
}

// accept() and reject() both end up here, which makes it the one place that covers every way of
// closing.
void TrpcConfig::done(int r) {
    // Escape and any other way of closing count as Cancel unless OK set the result.
    if (r != QDialog::Accepted) SelectionState().result = kServerCancelled;
    // A look-up still running would hold the window's loop open until it ends.
    AbortResolve();
    QDialog::done(r);
}

// Runs from the destructor, not from done(), so the widgets keep their contents after exec()
// returns. The m_closed flag makes a second call do nothing, so a help file set later would not be
// overwritten.
void TrpcConfig::FormClose() {
    if (m_closed) return;
    m_closed = true;
    cboServer->clear();
    pnlPort->clear();
    m_entries.clear();
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kHelpFileProperty, Latin1(m_savedHelpFile));
}

}  // namespace kmq
