#pragma once
// The list of known servers and the "Connect To" window. Entries are registry value names
// "host,port" (data empty) under "Software\Morva\Broker\Servers": machine-wide ones, then
// those the user added with "New". SelectServer returns the only entry at once when there
// is just one; otherwise the user picks one in the window. GUI thread only.

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace kmq {

constexpr int kServerChosen = 1;
constexpr int kServerCancelled = 2;
constexpr const char* kServersKey = "Software\\Morva\\Broker\\Servers";
constexpr int kConnectToHelpContext = 4;

// The default host name followed by ",9200".
std::string DefaultServerEntry();

// The machine entries, then each user entry not yet listed (letter case ignored). When
// both are empty the default entry is listed (and not written anywhere).
std::vector<std::string> KnownServers();

// The process-wide selection state: piece 1 and 2 of the chosen entry and the result.
struct ServerSelection {
    std::string server;
    std::string port;
    int result = kServerChosen;
};
ServerSelection& SelectionState();

// kServerChosen with the chosen server and port text, or kServerCancelled (server and
// port untouched).
int SelectServer(std::string& server, std::string& port);

class TrpcConfig : public QDialog {
    Q_OBJECT
public:
    explicit TrpcConfig(QWidget* parent = nullptr);
    ~TrpcConfig() override;

    // Fills cboServer with the entries, selects the first and shows its port and address.
    void ShowEntries(const std::vector<std::string>& entries);

    QComboBox* cboServer;
    QLabel* Panel4;   // resolved address
    QLabel* pnlPort;  // port
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QPushButton* New;

    const std::vector<std::string>& Entries() const { return m_entries; }

    void cboServerClick();
    void butOkClick();
    void butCancelClick();
    void NewClick();

    void done(int r) override;

private:
    void FormClose();

    std::vector<std::string> m_entries;
    std::string m_savedHelpFile;
    bool m_closed = false;
};

}  // namespace kmq
