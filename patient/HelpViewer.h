#pragma once
// The program's help: HTML pages bundled as Qt resources and keyed by help context number,
// shown in one help window (contents, keyword index, full-text search), and field help
// ("What's this?") through QWhatsThis.
//
// Pages live under the resource prefix ":/help": "<context>.html" per help context and
// "contents.html", whose links give the order of the table of contents. A page's <title> is
// its topic, its <meta name="keywords" content="a, b"> its index entries, and its first
// paragraph after the heading the "What's this?" text. Any library may add pages under that
// prefix. GUI thread only.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

#include "broker/HelpProperties.h"
#include "patient/HelpTasks.h"

class QAction;
class QLineEdit;
class QListWidget;
class QPushButton;
class QShowEvent;
class QSplitter;
class QTabWidget;
class QTextBrowser;

namespace qeld {

struct HelpTopic {
    int context = 0;
    QString title;
    QStringList keywords;
};

// The page of a help context ("qrc:/help/1510.html"); contents.html for 0.
QString HelpPageUrl(int context);
bool HasHelpPage(int context);
// The topic of a page, or nothing (context 0) when there is none.
HelpTopic HelpTopicOf(int context);
// Every topic in the order of the table of contents; pages it does not link follow by number.
std::vector<HelpTopic> HelpTopics();
// The "What's this?" text of a context: the topic in bold and its first paragraph (rich
// text); a short note when there is no page.
QString HelpSummary(int context);

// Makes the summaries of every help page ahead of the windows that show them.
void MakeHelpSummaries();
// Contexts whose page text holds every word of the query (ignoring case), in contents order.
std::vector<int> SearchHelp(const QString& query);

// The help window: contents, index and search beside the page shown.
class THelpViewer : public QDialog {
    Q_OBJECT
public:
    explicit THelpViewer(QWidget* parent = nullptr);

    enum Tab { tabContents = 0, tabIndex = 1, tabSearch = 2 };
    void ShowTab(Tab tab);
    void ShowContext(int context);
    int ShownContext() const { return m_shown; }

    QTabWidget* tabHelp;
    QListWidget* lstContents;
    QLineEdit* edtKeyword;
    QListWidget* lstKeywords;
    QLineEdit* edtSearch;
    QPushButton* btnSearch;
    QListWidget* lstSearchResults;
    QTextBrowser* browserHelp;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillIndex(const QString& prefix);
    void RunSearch();
    // Widens the contents pane (and the window, within the screen) so that every contents
    // entry shows whole in the window's current font.
    void FitContents();
    QSplitter* m_splitter = nullptr;
    int m_shown = -1;
};

// The one help window of the process, created on first use.
THelpViewer* HelpViewerWindow();

// The help menu and buttons. Contents: the table of contents (also "Help overview");
// keywords: the index with an empty keyword; search: the full-text search; a context: its
// page.
void ShowHelpContents();
void ShowHelpIndex();
void ShowHelpSearch();
void ShowHelpContext(int context);
// The page of a task (HelpTasks.h), for example from a "Help" button beside an error text.
void ShowHelpTask(HelpTask task);

// Gives a control (a widget or a menu action) its help context: the property
// kHelpContextProperty and the page's "What's this?" text (HelpSummary), set again on every
// call. The one way the application's windows give a context; a null control is ignored.
void SetHelpContext(QObject* control, int context);
// The help context of a control or of its nearest parent that has one; 0 when none.
int HelpContextOf(const QWidget* widget);
// The page that field help shows for a control: from the control up to its window, the
// first that names a task (property kmq::kHelpTaskProperty, a task name) or carries a help
// context with a page; else the nearest help context (whose page says there is none); else
// 0, the contents. A window of another library (the sign-on windows) names its task, since
// its help context numbers are not this help's.
int HelpPageFor(const QWidget* widget);

// Field help for every window of the program, once installed (before the sign-on, so that
// its windows have it too): F1 opens the page HelpPageFor gives for the focused control, a
// right click on a control without a menu of its own and a click in "What's this?" mode
// show that page's "What's this?" text. Controls only need the kHelpContextProperty or
// kHelpTaskProperty property; one without a "What's this?" text of its own gets its page's
// when it is first polished. Opened from a modal window, the help window becomes that window's
// child, so that the modal window does not block it.
void InstallFieldHelp();
// Shift+F1 and the "What's this?" buttons.
void EnterWhatsThisMode();

}  // namespace qeld
