/*
 * Turns the HTML pages compiled in under ":/help" into topics, summaries, a keyword index and a
 * word search, and shows them in one shared help window. A page is known by its number, its
 * context, with 0 for the contents page. Controls carry a context or a task name as a property;
 * the event filter at the end climbs from the control in use to its window to find the page, then
 * opens it or pops up its summary. InstallFieldHelp has to run before F1 and right clicks reach
 * that filter.
 */
#include "patient/HelpViewer.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <algorithm>
#include <map>

namespace qeld {
namespace {

using kmq::kHelpContextProperty;
using kmq::kHelpTaskProperty;

QString PagePath(int context) {
    return context == 0 ? QStringLiteral(":/help/contents.html")
                        : QStringLiteral(":/help/%1.html").arg(context);
}

// A page that can't be opened gives an empty string, which the callers take to mean that there is
// no such page.
QString PageHtml(int context) {
    QFile f(PagePath(context));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The text between the first `open` and the first `close` after it (ignoring case), as the
// lazy pattern open(.*?)close finds it; null when either is missing.
QString Between(const QString& html, qsizetype from, QLatin1StringView open,
                QLatin1StringView close) {
    // In "<title>A</title>" the opening tag is at a = 0 and is 7 long, and the closing tag is at b
    // = 8, so mid(7, 1) gives "A".
    const qsizetype a = html.indexOf(open, from, Qt::CaseInsensitive);
    if (a < 0) return {};
    const qsizetype b = html.indexOf(close, a + open.size(), Qt::CaseInsensitive);
    if (b < 0) return {};
    return html.mid(a + open.size(), b - a - open.size());
}

// A part of a help page. The title and the first paragraph are found by plain searches (a
// summary is made while the first window is polished, before any pattern is compiled); the
// keywords' pattern is compiled once.
enum class PagePart { Title, Keywords, FirstParagraph };
QString Captured(const QString& html, PagePart part) {
    if (part == PagePart::Title)
        return Between(html, 0, QLatin1StringView("<title>"), QLatin1StringView("</title>"));
    if (part == PagePart::FirstParagraph) {
        // The first <p>...</p> after the first </h2>.
        const qsizetype h2 = html.indexOf(QLatin1StringView("</h2>"), 0, Qt::CaseInsensitive);
        if (h2 < 0) return {};
        // The search starts 5 characters on, just past "</h2>". Only a bare "<p>" is found, so a
        // paragraph whose tag has attributes is passed over and a later one is taken.
        return Between(html, h2 + 5, QLatin1StringView("<p>"), QLatin1StringView("</p>"));
    }
    // The pattern wants name before content and double quotes around both; a page whose meta tag
    // is written another way has no keywords and so no lines in the index.
    static const QRegularExpression keywords(
        QStringLiteral("<meta\\s+name=\"keywords\"\\s+content=\"([^\"]*)\""),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = keywords.match(html);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString PlainOf(const QString& html) { return QTextDocumentFragment::fromHtml(html).toPlainText(); }

// The contexts of the numbered pages, in the order contents.html links them, then the rest.
std::vector<int> ContextsInOrder() {
    // Suppose the files are 3001, 3002 and 3003 and the contents page links 3003, 3001 and 3003
    // again. The result is 3003, 3001, 3002: links first, each once, then the unlinked pages by
    // number. "contents" is no number, so the contents page itself is left out.
    std::vector<int> numbered;
    const QStringList files = QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")});
    for (const QString& name : files) {
        bool ok = false;
        const int n = QFileInfo(name).completeBaseName().toInt(&ok);
        if (ok && n > 0) numbered.push_back(n);
    }
    // The binary search below needs this sort, and so does the numeric order of the unlinked
    // pages.
    std::sort(numbered.begin(), numbered.end());
    std::vector<int> order;
    const QRegularExpression link(QStringLiteral("href=\"(\\d+)\\.html\""));
    for (auto it = link.globalMatch(PageHtml(0)); it.hasNext();) {
        const int n = it.next().captured(1).toInt();
        // A link to a page that does not exist is dropped here, so every context returned has a
        // file.
        if (std::binary_search(numbered.begin(), numbered.end(), n) &&
            std::find(order.begin(), order.end(), n) == order.end())
            order.push_back(n);
    }
    for (int n : numbered)
        if (std::find(order.begin(), order.end(), n) == order.end()) order.push_back(n);
    return order;
}

// The reverse of PagePath: "qrc:/help/3004.html" gives 3004, and "contents", which is not a
// number, gives 0.
int ContextOfUrl(const QUrl& url) {
    const QString base = QFileInfo(url.path()).completeBaseName();
    bool ok = false;
    const int n = base.toInt(&ok);
    return ok ? n : 0;
}

}  // namespace

QString HelpPageUrl(int context) { return QStringLiteral("qrc") + PagePath(context); }

bool HasHelpPage(int context) { return QFile::exists(PagePath(context)); }

// For a missing page the topic comes back with its default values. The keywords are turned into
// plain text before they are split at the commas, so an entity in the page is decoded first, and
// blank pieces are dropped: "a, b,,c " gives "a", "b", "c".
HelpTopic HelpTopicOf(int context) {
    const QString html = PageHtml(context);
    if (html.isEmpty()) return {};
    HelpTopic t;
    t.context = context;
    t.title = PlainOf(Captured(html, PagePart::Title)).trimmed();
    const QString words = Captured(html, PagePart::Keywords);
    for (const QString& k : PlainOf(words).split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!k.trimmed().isEmpty()) t.keywords << k.trimmed();
    return t;
}

std::vector<HelpTopic> HelpTopics() {
    std::vector<HelpTopic> topics;
    for (int n : ContextsInOrder()) topics.push_back(HelpTopicOf(n));
    return topics;
}

QString HelpSummary(int context) {
    // Every control asks for the summary of its context while the windows are built, many
    // for the same context; the pages are compiled in, so each summary is made once.
    static std::map<int, QString> made;
    // The text for a missing page is kept in the map too. The map has no lock, so all callers must
    // be on one thread.
    if (auto it = made.find(context); it != made.end()) return it->second;
    const QString html = PageHtml(context);
    QString summary;
    if (html.isEmpty()) {
        summary =
            QStringLiteral("No help is available for this item (help context %1).").arg(context);
    } else {
        // The topic's title alone: its keywords (another rich-text parse) are not shown.
        const QString title = PlainOf(Captured(html, PagePart::Title)).trimmed();
        const QString first = Captured(html, PagePart::FirstParagraph);
        // The title has been decoded to plain text and must be escaped again, while the paragraph
        // goes in as the page's own markup. Passing both to one arg call keeps a "%2" inside a
        // title from being taken as a place to fill.
        summary = QStringLiteral("<b>%1</b><br>%2").arg(title.toHtmlEscaped(), first);
    }
    made.emplace(context, summary);
    return summary;
}

// Fills HelpSummary's map ahead of time; the results are dropped here because only the stored
// copies matter.
void MakeHelpSummaries() {
    for (int n : ContextsInOrder()) (void)HelpSummary(n);
}

// A page is found when its text holds every word of the query, in any order and ignoring case. A
// word also matches inside a longer one, so "sign" finds "signature". A blank query finds nothing;
// without the early return all_of would be true for every page.
std::vector<int> SearchHelp(const QString& query) {
    const QStringList words = query.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<int> found;
    if (words.isEmpty()) return found;
    for (int n : ContextsInOrder()) {
        const QString text = PlainOf(PageHtml(n));
        if (std::all_of(words.begin(), words.end(),
                        [&](const QString& w) { return text.contains(w, Qt::CaseInsensitive); }))
            found.push_back(n);
    }
    return found;
}

// ---------------------------------------------------------------- the help window

THelpViewer::THelpViewer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("THelpViewer"));
    setWindowTitle(QStringLiteral("TELO Patient Review Help"));
    setModal(false);
    resize(760, 520);

    tabHelp = new QTabWidget(this);
    tabHelp->setObjectName(QStringLiteral("tabHelp"));

    lstContents = new QListWidget;
    lstContents->setAccessibleName(QStringLiteral("Contents"));
    lstContents->setObjectName(QStringLiteral("lstContents"));
    // ShowTab uses the Tab value as the index of the page, so the tabs must be added in the order
    // of that enum.
    tabHelp->addTab(lstContents, QStringLiteral("Contents"));

    auto* index = new QWidget;
    auto* indexLayout = new QVBoxLayout(index);
    auto* keywordLabel = new QLabel(QStringLiteral("&Type the first letters of the word:"), index);
    edtKeyword = new QLineEdit(index);
    edtKeyword->setObjectName(QStringLiteral("edtKeyword"));
    keywordLabel->setBuddy(edtKeyword);
    lstKeywords = new QListWidget(index);
    lstKeywords->setObjectName(QStringLiteral("lstKeywords"));
    indexLayout->addWidget(keywordLabel);
    indexLayout->addWidget(edtKeyword);
    indexLayout->addWidget(lstKeywords);
    tabHelp->addTab(index, QStringLiteral("Index"));

    auto* search = new QWidget;
    auto* searchLayout = new QVBoxLayout(search);
    auto* searchLabel = new QLabel(QStringLiteral("&Words to find:"), search);
    edtSearch = new QLineEdit(search);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    searchLabel->setBuddy(edtSearch);
    btnSearch = new QPushButton(QStringLiteral("&Find"), search);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    lstSearchResults = new QListWidget(search);
    lstSearchResults->setAccessibleName(QStringLiteral("Pages found"));
    lstSearchResults->setObjectName(QStringLiteral("lstSearchResults"));
    auto* row = new QHBoxLayout;
    row->addWidget(edtSearch);
    row->addWidget(btnSearch);
    searchLayout->addWidget(searchLabel);
    searchLayout->addLayout(row);
    searchLayout->addWidget(lstSearchResults);
    tabHelp->addTab(search, QStringLiteral("Search"));

    browserHelp = new QTextBrowser(this);
    browserHelp->setAccessibleName(QStringLiteral("Help page"));
    browserHelp->setObjectName(QStringLiteral("browserHelp"));
    browserHelp->setOpenExternalLinks(false);

    m_splitter = new QSplitter(this);
    m_splitter->addWidget(tabHelp);
    m_splitter->addWidget(browserHelp);
    // Only the browser has a stretch factor, so it takes the extra width when the window is
    // enlarged.
    m_splitter->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_splitter);

    for (const HelpTopic& t : HelpTopics()) {
        auto* item = new QListWidgetItem(t.title, lstContents);
        // The context stored under UserRole is what showItem opens, in this list and in the two
        // others.
        item->setData(Qt::UserRole, t.context);
    }
    // The index has to be filled once by hand: the empty prefix matches every keyword, and an
    // entry that starts out empty sends no textChanged.
    FillIndex(QString());

    // A row without a stored context reads as 0, so choosing the "(no topic holds these words)"
    // row opens the contents page.
    auto showItem = [this](QListWidgetItem* item) {
        if (item) ShowContext(item->data(Qt::UserRole).toInt());
    };
    connect(lstContents, &QListWidget::itemActivated, this, showItem);
    connect(lstContents, &QListWidget::itemClicked, this, showItem);
    connect(lstKeywords, &QListWidget::itemActivated, this, showItem);
    connect(lstKeywords, &QListWidget::itemClicked, this, showItem);
    connect(lstSearchResults, &QListWidget::itemActivated, this, showItem);
    connect(lstSearchResults, &QListWidget::itemClicked, this, showItem);
    connect(edtKeyword, &QLineEdit::textChanged, this, &THelpViewer::FillIndex);
    // Enter in the keyword entry opens the first match, or does nothing when the list is empty.
    connect(edtKeyword, &QLineEdit::returnPressed, this,
            [this, showItem] { showItem(lstKeywords->count() ? lstKeywords->item(0) : nullptr); });
    connect(btnSearch, &QPushButton::clicked, this, &THelpViewer::RunSearch);
    connect(edtSearch, &QLineEdit::returnPressed, this, &THelpViewer::RunSearch);
    // Links followed inside a page bypass ShowContext, so m_shown is kept up to date from the
    // browser's own signal.
    connect(browserHelp, &QTextBrowser::sourceChanged, this,
            [this](const QUrl& url) { m_shown = ContextOfUrl(url); });
    ShowContext(0);
}

// The fit is made on showing, not in the constructor, because it measures widths that are settled
// only once the window is laid out.
void THelpViewer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FitContents();
}

void THelpViewer::FitContents() {
    QScrollBar* bar = lstContents->verticalScrollBar();
    // Everything of the pane beside the list's rows: the tab page's and the list's frames,
    // and the scroll bar, counted even while hidden since a larger font may need it.
    const int around = tabHelp->width() - lstContents->viewport()->width() +
                       (bar->isVisible() ? 0 : bar->sizeHint().width());
    const int want = lstContents->sizeHintForColumn(0) + around;
    const QList<int> sizes = m_splitter->sizes();
    // The pane is only ever widened. One the user has already made wider is left alone, and
    // showing the window again does not make it grow further.
    if (sizes.size() != 2 || sizes[0] >= want) return;
    // The page keeps its width where the screen allows: the window grows by what the
    // contents pane lacks.
    QScreen* s = screen();
    const QRect room = s ? s->availableGeometry() : QRect();
    const int frameExtra = frameGeometry().width() - this->width();
    // With a pane of 200 that needs 260, a window of 760 and a splitter of 740, width becomes 820
    // and splitterWidth 800, so the sizes set are {260, 540}. If the screen has room for only 800,
    // splitterWidth is 780 and the page gets 520: the pane comes first.
    int width = this->width() + want - sizes[0];
    if (s) width = std::min(width, room.width() - frameExtra);
    const int splitterWidth = m_splitter->width() + width - this->width();
    resize(width, height());
    m_splitter->setSizes({want, std::max(0, splitterWidth - want)});
    // Grown to the right past the screen's edge: move back onto the screen.
    if (s && frameGeometry().right() > room.right())
        move(std::max(room.left(), x() - (frameGeometry().right() - room.right())), y());
}

void THelpViewer::ShowTab(Tab tab) {
    tabHelp->setCurrentIndex(int(tab));
    if (tab == tabIndex) {
        // Clearing a typed prefix sends textChanged, and FillIndex then lists all the keywords
        // again.
        edtKeyword->clear();
        edtKeyword->setFocus();
    } else if (tab == tabSearch) {
        edtSearch->setFocus();
    } else {
        lstContents->setFocus();
    }
}

// A context without a page still gets an answer: HelpSummary's text naming the number is shown in
// place of a page, and m_shown keeps the number that was asked for. Context 0 skips the check and
// goes straight to the contents page.
void THelpViewer::ShowContext(int context) {
    if (context != 0 && !HasHelpPage(context)) {
        browserHelp->setHtml(QStringLiteral("<h2>No help</h2><p>%1</p>").arg(HelpSummary(context)));
        m_shown = context;
        return;
    }
    browserHelp->setSource(QUrl(HelpPageUrl(context)));
    m_shown = context;
}

// Runs on every change of the keyword entry and rebuilds the list from the pages. A keyword that
// several topics share gets one row for each of them, told apart by the title behind the dash.
void THelpViewer::FillIndex(const QString& prefix) {
    struct Entry {
        QString keyword;
        HelpTopic topic;
    };
    std::vector<Entry> entries;
    for (const HelpTopic& t : HelpTopics())
        for (const QString& k : t.keywords)
            if (k.startsWith(prefix, Qt::CaseInsensitive)) entries.push_back({k, t});
    // The sort is stable so that rows with the same keyword stay in the order of the contents
    // page.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.keyword.compare(b.keyword, Qt::CaseInsensitive) < 0;
    });
    lstKeywords->clear();
    for (const Entry& e : entries) {
        auto* item = new QListWidgetItem(e.keyword + QStringLiteral(" \u2014 ") + e.topic.title,
                                         lstKeywords);
        item->setData(Qt::UserRole, e.topic.context);
    }
}

// The note about finding nothing is added only when words were typed; a blank query just empties
// the list.
void THelpViewer::RunSearch() {
    lstSearchResults->clear();
    const std::vector<int> found = SearchHelp(edtSearch->text());
    for (int n : found) {
        auto* item = new QListWidgetItem(HelpTopicOf(n).title, lstSearchResults);
        item->setData(Qt::UserRole, n);
    }
    if (found.empty() && !edtSearch->text().trimmed().isEmpty())
        new QListWidgetItem(QStringLiteral("(no topic holds these words)"), lstSearchResults);
}

namespace {
// The viewer can be deleted along with a modal window it was made a child of. The QPointer then
// turns null and HelpViewerWindow makes a new viewer, so the pointer it returns should not be kept
// for later.
QPointer<THelpViewer> g_viewer;

THelpViewer* ShownViewer() {
    THelpViewer* v = HelpViewerWindow();
    // A modal window (the sign-on, a message) blocks every window but its own children:
    // the help goes with the modal window while one is up, and is on its own otherwise.
    QWidget* modal = QApplication::activeModalWidget();
    // The viewer can't be its own parent.
    if (modal == v) modal = nullptr;
    if (v->parentWidget() != modal) {
        const QRect where = v->geometry();
        // setParent hides the window and would reset its flags and place. The flags are passed on
        // so that it stays a window, the geometry is put back after it, and show() has to follow.
        v->setParent(modal, v->windowFlags());
        v->setGeometry(where);
    }
    v->show();
    v->raise();
    v->activateWindow();
    return v;
}
}  // namespace

THelpViewer* HelpViewerWindow() {
    // Made on first use. The viewer is also the receiver of the connection, so Qt drops the
    // connection if the viewer is deleted before the program quits.
    if (!g_viewer) {
        g_viewer = new THelpViewer;
        // A top-level window of its own: it goes when the event loop has ended.
        if (qApp)
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, g_viewer, &QObject::deleteLater);
    }
    return g_viewer;
}

void ShowHelpContents() {
    THelpViewer* v = ShownViewer();
    v->ShowTab(THelpViewer::tabContents);
    v->ShowContext(0);
}

// Changes the tab only; the page on the right stays as it was.
void ShowHelpIndex() { ShownViewer()->ShowTab(THelpViewer::tabIndex); }

void ShowHelpSearch() { ShownViewer()->ShowTab(THelpViewer::tabSearch); }

void ShowHelpContext(int context) { ShownViewer()->ShowContext(context); }

void ShowHelpTask(HelpTask task) { ShowHelpContext(HelpPageOf(task)); }

// ---------------------------------------------------------------- field help

void SetHelpContext(QObject* control, int context) {
    if (!control) return;
    // The property is what the climb from a control reads later; the "What's this?" text is set at
    // once. QAction is not a QWidget, hence the two casts, and any other object gets just the
    // property.
    control->setProperty(kHelpContextProperty, context);
    if (auto* w = qobject_cast<QWidget*>(control))
        w->setWhatsThis(HelpSummary(context));
    else if (auto* a = qobject_cast<QAction*>(control))
        a->setWhatsThis(HelpSummary(context));
}

// An unset property reads as 0, so the climb goes on to the parent. The window's own context still
// counts, but the climb stops there: a dialog does not take the context of the window that owns
// it.
int HelpContextOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const int n = w->property(kHelpContextProperty).toInt();
        if (n > 0) return n;
        if (w->isWindow()) break;
    }
    return 0;
}

// Prefers a context that has a page to a nearer one that has none. If a control has 9001 without a
// page and its panel has 3004 with one, the result is 3004. If no page turns up before the window
// ends the climb, 9001 is returned, so that the summary can name it; 0 means nothing was set.
int HelpPageFor(const QWidget* widget) {
    int nearest = 0;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant task = w->property(kHelpTaskProperty);
        // On the same widget a task goes before a number. An unknown task name is passed over and
        // the number is tried.
        if (task.isValid())
            if (const auto t = HelpTaskNamed(task.toString().toStdString())) return HelpPageOf(*t);
        const int n = w->property(kHelpContextProperty).toInt();
        if (n > 0) {
            if (HasHelpPage(n)) return n;
            if (nearest == 0) nearest = n;
        }
        if (w->isWindow()) break;
    }
    return nearest;
}

namespace {

// F1, right clicks and "What's this?" clicks of the whole program.
class FieldHelpFilter : public QObject {
    Q_OBJECT

protected:
    // As a filter on the application this sees the events of every object, so it lets the unwanted
    // ones go early. Returning true ends an event here; false lets it go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Polish) {
            // Controls given a help context or a task by the property alone (the broker's
            // and the sign-on windows, which cannot reach SetHelpContext) get their
            // "What's this?" text here, before they are first shown; a screen reader offers
            // it as the control's help.
            auto* w = qobject_cast<QWidget*>(watched);
            // A text set earlier, as by SetHelpContext, is kept. The event is always passed on
            // afterwards, since the widget still has to be polished.
            if (w && w->whatsThis().isEmpty() &&
                (w->property(kHelpContextProperty).toInt() > 0 ||
                 w->property(kHelpTaskProperty).isValid()))
                w->setWhatsThis(HelpSummary(HelpPageFor(w)));
            return false;
        }
        if (type != QEvent::KeyPress && type != QEvent::ContextMenu &&
            type != QEvent::QueryWhatsThis && type != QEvent::WhatsThis)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        // Native window objects get key presses as well; they are not widgets and are let through.
        if (!w) return false;
        if (type == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() != Qt::Key_F1 || k->modifiers() != Qt::NoModifier) return false;
            // F1 works even when no context is found: 0 opens the contents page. The other events
            // below need a context above 0.
            ShowHelpContext(HelpPageFor(w));
            return true;
        }
        const int context = HelpPageFor(w);
        if (context <= 0) return false;
        // A right click in a text edit reaches its viewport, a child widget, which is why the
        // parent is checked too.
        if (type == QEvent::ContextMenu) {
            // Text boxes keep their own menu (copy, select all).
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
                qobject_cast<QPlainTextEdit*>(w) ||
                qobject_cast<QPlainTextEdit*>(w->parentWidget()) ||
                qobject_cast<QTextEdit*>(w->parentWidget()))
                return false;
            QWhatsThis::showText(static_cast<QContextMenuEvent*>(event)->globalPos(),
                                 HelpSummary(context), w);
            return true;
        }
        // A control with a text of its own shows it; the others show their context's.
        if (!w->whatsThis().isEmpty()) return false;
        // Qt asks with this event whether a widget has help to offer; accepting it says yes, and
        // the click then arrives as WhatsThis, the one type left for the cast below.
        if (type == QEvent::QueryWhatsThis) {
            event->accept();
            return true;
        }
        QWhatsThis::showText(static_cast<QHelpEvent*>(event)->globalPos(), HelpSummary(context), w);
        return true;
    }
};

}  // namespace

// Further calls do nothing while the filter lives. It belongs to the application and goes with it,
// which turns the QPointer null, so a later application object can be given a new filter.
void InstallFieldHelp() {
    static QPointer<FieldHelpFilter> filter;
    if (filter || !qApp) return;
    filter = new FieldHelpFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

void EnterWhatsThisMode() {
    if (!QWhatsThis::inWhatsThisMode()) QWhatsThis::enterWhatsThisMode();
}

}  // namespace qeld

#include "HelpViewer.moc"
