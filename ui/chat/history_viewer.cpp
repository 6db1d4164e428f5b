/*
 * Shows a contact's stored chat messages, with filters by direction and day, a text search,
 * copying and deletion. Model holds the data and makes the decisions; the widgets write the user's
 * choice into it and redraw. Nastaveni loads a contact but fills no list: showing the window runs
 * Zobrazeni, which lists the items, and selecting rows runs Vyber, which renders them through
 * HistoryTextHtml. The day boxes meet in DayClick, where the date box slides a calendar out on
 * Timer1 and the calendar's OnPick applies the day. One window is reused from contact to contact,
 * so OpenHistoryViewer closes it before loading the next.
 */
#include "ui/chat/history_viewer.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBrowser>

#include <algorithm>

#include "chat/chat_view_links.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/dlg_yes_no.h"

namespace {

// Index 1 selects the English texts; any other value falls back to Czech.
bool English() {
    return LanguageIndex == 1;
}

QString Tr(const char* Czech, const char* EnglishText) {
    return QString::fromUtf8(English() ? EnglishText : Czech);
}

// 13 x 13 pictures: an arrow to the left for an own message, to the right for a received one.
QIcon ArrowIcon(bool Own) {
    QPixmap pm(13, 13);
    // A new pixmap has undefined content, so it is cleared before the arrow is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Own ? QColor(0, 0, 200) : QColor(200, 0, 0));
    const QPolygon right({QPoint(2, 2), QPoint(11, 6), QPoint(2, 11)});
    const QPolygon left({QPoint(11, 2), QPoint(2, 6), QPoint(11, 11)});
    p.drawPolygon(Own ? left : right);
    return QIcon(pm);
}

}  // namespace

// Text between links and the links themselves are escaped piece by piece, so the only markup in
// the result is what this function adds. "a<b", a line break and "c" become "a&lt;b<br>c".
QString HistoryTextHtml(const QString& Text) {
    // Built once and reused. A match runs up to the next white space, so punctuation that touches
    // an address belongs to the match.
    static const QRegularExpression kLink(
        QStringLiteral("((?:https?|ftps?)://\\S+|www\\.\\S+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype pos = 0;
    auto it = kLink.globalMatch(Text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += Text.mid(pos, m.capturedStart() - pos).toHtmlEscaped();
        const QString link = m.captured(1);
        // A match that WebLinkUrl turns down stays in the message as plain escaped text.
        if (WebLinkUrl(link).isEmpty()) {
            out += link.toHtmlEscaped();
        } else {
            // Escaping also covers the double quote, so a quote inside the link cannot end the
            // href attribute early.
            out += QStringLiteral("<a href=\"") + link.toHtmlEscaped() + QStringLiteral("\">") +
                   link.toHtmlEscaped() + QStringLiteral("</a>");
        }
        pos = m.capturedEnd();
    }
    out += Text.mid(pos).toHtmlEscaped();
    // Done after the escaping, which would otherwise turn the <br> tags into visible text.
    out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return out;
}

// ---- TKalendarek ----------------------------------------------------------------------------

TKalendarek::TKalendarek(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    MonthCalendar1 = new QCalendarWidget(this);
    MonthCalendar1->setSelectedDate(CurrentDateTime().date());
    connect(MonthCalendar1, &QCalendarWidget::clicked, this, &TKalendarek::MonthCalendar1Click);
    // Day and month names in the program's language; the picker is as large as they need.
    const auto retranslate = [this] {
        MonthCalendar1->setLocale(QLocale(LanguageIndex == 0 ? QLocale::Czech : QLocale::English,
                                          LanguageIndex == 0 ? QLocale::Czechia
                                                             : QLocale::UnitedStates));
        // The hint varies with the language's names, but the picker never gets smaller than 157 x
        // 154.
        const QSize size = MonthCalendar1->sizeHint().expandedTo(QSize(157, 154));
        MonthCalendar1->setGeometry(0, 0, size.width(), size.height());
        // The window is one pixel narrower and lower than the calendar in it and so cuts off its
        // last column and row: 157 x 154 gives 156 x 153.
        setFixedSize(size.width() - 1, size.height() - 1);
    };
    RegisterLanguageWindow(this, retranslate);
    retranslate();
}

// Passes the day on and leaves the picker open, so several days can be tried in a row. OnPick may
// be unset, and calling an empty std::function would throw.
void TKalendarek::MonthCalendar1Click(const QDate& Date) {
    if (OnPick) {
        OnPick(Date);
    }
}

// ---- THistorie ------------------------------------------------------------------------------

THistorie::THistorie(QWidget* parent) : QWidget(parent, Qt::Window) {
    resize(436, 289);
    // An outer size of 444 x 316 less 8 and 27 for the frame, which gives 436 x 289. resizeEvent
    // adds the same two numbers back.
    setMinimumSize(444 - 8, 316 - 27);
    Today = [] { return ToTDateTime(CurrentDateTime()); };

    sCheckBox1 = new QCheckBox(this);
    sCheckBox1->setGeometry(8, 6, 90, 17);
    sCheckBox1->setChecked(true);
    sCheckBox2 = new QCheckBox(this);
    sCheckBox2->setGeometry(8, 24, 90, 17);
    sCheckBox2->setChecked(true);
    auto* dayPanel = new QWidget(this);
    dayPanel->setGeometry(100, 26, 250, 21);
    // The four day boxes are check boxes, so Qt does not make them exclusive; DayClick and
    // Nastaveni keep exactly one checked.
    sRadioButton1 = new QCheckBox(dayPanel);
    sRadioButton1->setGeometry(4, 2, 60, 17);
    sRadioButton1->setChecked(true);
    sRadioButton2 = new QCheckBox(dayPanel);
    sRadioButton2->setGeometry(64, 2, 60, 17);
    // These two get their geometry in Retranslate, as their place depends on the language.
    sRadioButton3 = new QCheckBox(dayPanel);
    sRadioButton4 = new QCheckBox(dayPanel);
    sCheckBox3 = new QCheckBox(this);
    sCheckBox3->setGeometry(336, 6, 96, 17);
    sCheckBox3->setChecked(true);

    ListBox1 = new QListWidget(this);
    ListBox1->setGeometry(8, 48, 150, 166);
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setIconSize(QSize(13, 13));
    memo1 = new QTextBrowser(this);
    memo1->setGeometry(164, 48, 257, 140);
    // Without this the browser would load a clicked link itself and replace the messages;
    // anchorClicked is still emitted and leads to OpenWebLink.
    memo1->setOpenLinks(false);
    memo1->setOpenExternalLinks(false);
    sEdit3 = new QLineEdit(this);
    sBitBtn1 = new QPushButton(this);
    sBitBtn2 = new QPushButton(this);
    sBitBtn3 = new QPushButton(this);
    sBitBtn4 = new QPushButton(this);
    sLabel1 = new QLabel(this);
    sLabel2 = new QLabel(this);
    QFont bold = sLabel1->font();
    bold.setBold(true);
    sLabel1->setFont(bold);
    sLabel2->setFont(bold);
    Timer1 = std::make_unique<TTimer>(this, 10, [this] { Timer1Timer(); });

    Calendar = new TKalendarek(this);
    Calendar->hide();
    Calendar->OnPick = [this](const QDate& d) {
        // The picked day is handed over as its midnight. This is where the date filter takes
        // effect, not at the click on the date box.
        Model.SetDay(THistoryDay::Date, Today(), ToTDateTime(QDateTime(d, QTime(0, 0))));
        memo1->clear();
        Zobrazeni();
    };

    connect(sCheckBox1, &QCheckBox::clicked, this, [this](bool on) {
        Model.Incoming = on;
        Zobrazeni();
    });
    connect(sCheckBox2, &QCheckBox::clicked, this, [this](bool on) {
        Model.Outgoing = on;
        Zobrazeni();
    });
    // This changes how a selection is shown and not which rows exist, so the list and its
    // selection stay and just the text is redrawn.
    connect(sCheckBox3, &QCheckBox::clicked, this, [this](bool on) {
        Model.MultiView = on;
        Vyber();
    });
    // clicked comes from the user and not from setChecked, so the setChecked calls in DayClick do
    // not start it again.
    connect(sRadioButton1, &QCheckBox::clicked, this, [this] { DayClick(THistoryDay::Today); });
    connect(sRadioButton2, &QCheckBox::clicked, this, [this] { DayClick(THistoryDay::Yesterday); });
    connect(sRadioButton3, &QCheckBox::clicked, this, [this] { DayClick(THistoryDay::All); });
    connect(sRadioButton4, &QCheckBox::clicked, this, [this] { DayClick(THistoryDay::Date); });
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &THistorie::Vyber);
    connect(memo1, &QTextBrowser::anchorClicked, this,
            [](const QUrl& url) { OpenWebLink(url.toString()); });
    connect(sBitBtn1, &QPushButton::clicked, this, &THistorie::Vyhledavani);
    connect(sEdit3, &QLineEdit::returnPressed, this, &THistorie::Vyhledavani);
    connect(sBitBtn2, &QPushButton::clicked, this, &THistorie::Kopirovani);
    connect(sBitBtn3, &QPushButton::clicked, this, &THistorie::sBitBtn3Click);
    // Closing runs closeEvent, which empties the widgets.
    connect(sBitBtn4, &QPushButton::clicked, this, &QWidget::close);

    RegisterLanguageWindow(this, [this] { Retranslate(); });
    Retranslate();
}

THistorie::~THistorie() = default;

void THistorie::Retranslate() {
    setWindowTitle(Tr("Historie", "History"));
    sCheckBox1->setText(Tr("Příchozí", "Incoming"));
    sCheckBox2->setText(Tr("Odchozí", "Outgoing"));
    sRadioButton1->setText(Tr("Dnes", "Today"));
    sRadioButton2->setText(Tr("Včera", "Yesterday"));
    sRadioButton3->setText(Tr("Vše", "All"));
    sRadioButton4->setText(Tr("Datum", "Date"));
    // The English "Yesterday" needs more room, so the boxes after it move right. The third box
    // ends at 133 + 40 = 173 in English, just before the fourth at 174.
    sRadioButton3->setGeometry(English() ? 133 : 124, 2, 40, 17);
    sRadioButton4->setGeometry(English() ? 174 : 168, 2, 72, 17);
    sCheckBox3->setText(Tr("Multi výpis", "Multi view"));
    sBitBtn1->setText(Tr("Hledat", "Find"));
    sBitBtn2->setText(Tr("Kopírovat", "Copy"));
    sBitBtn3->setText(Tr("Smazat", "Clear"));
    sBitBtn4->setText(Tr("Zavřít", "Close"));
    sLabel1->setText(Model.TotalLabel());
    sLabel2->setText(Model.DayLabel());
}

QCheckBox* THistorie::DayBox(THistoryDay Day) const {
    switch (Day) {
        case THistoryDay::Today: return sRadioButton1;
        case THistoryDay::Yesterday: return sRadioButton2;
        case THistoryDay::All: return sRadioButton3;
        case THistoryDay::Date: return sRadioButton4;
    }
    // Reached just for a value outside the enumeration; the today box stands in for it.
    return sRadioButton1;
}

// Prepares the viewer for another contact: the day goes back to today, while the direction and
// multi view boxes keep the user's last choice. The list is left alone, because showEvent fills
// it.
bool THistorie::Nastaveni(const QString& Contact, const QString& Login, const QString& FileName,
                          const std::string& Key) {
    for (QCheckBox* b : {sRadioButton1, sRadioButton2, sRadioButton3, sRadioButton4}) {
        b->setChecked(b == sRadioButton1);
    }
    memo1->clear();
    // The timer stops before the picker is hidden, since a further tick could show it again.
    Timer1->Stop();
    Calendar->hide();
    const bool any = Model.Prepare(Contact, Login, FileName, Key, Today());
    // Copied after Prepare, so the boxes have the last word on these three fields.
    Model.Incoming = sCheckBox1->isChecked();
    Model.Outgoing = sCheckBox2->isChecked();
    Model.MultiView = sCheckBox3->isChecked();
    return any;
}

// Applies the current filters and rebuilds the list. Row i of ListBox1 is item i of Model.Items();
// Vyber and Vyhledavani pass row numbers to and from the model and depend on this, so the list
// must not be sorted or extended on its own.
void THistorie::Zobrazeni() {
    Model.Refill();
    ListBox1->clear();
    const QIcon own = ArrowIcon(true);
    const QIcon received = ArrowIcon(false);
    for (const THistoryItem& item : Model.Items()) {
        ListBox1->addItem(new QListWidgetItem(item.Own ? own : received, item.Label));
    }
    sLabel1->setText(Model.TotalLabel());
    sLabel2->setText(Model.DayLabel());
}

// Walks the rows from the top so that the indexes reach the model in ascending order, whatever
// order the user clicked them in. With no entries the HTML is empty and the text view is cleared.
void THistorie::Vyber() {
    std::vector<int> selected;
    for (int i = 0; i < ListBox1->count(); ++i) {
        if (ListBox1->item(i)->isSelected()) {
            selected.push_back(i);
        }
    }
    QString html;
    for (const THistoryEntry& e : Model.Selection(selected)) {
        // The header is escaped here, the message in HistoryTextHtml; own messages have a blue
        // header, received ones a red one.
        html += QStringLiteral("<span style=\"font-family:Tahoma; font-size:8pt; font-weight:bold; color:") +
                (e.Own ? QStringLiteral("blue") : QStringLiteral("red")) + QStringLiteral("\">") +
                e.Header.toHtmlEscaped() + QStringLiteral(" </span>") + HistoryTextHtml(e.Text) +
                QStringLiteral("<br>");
    }
    memo1->setHtml(html);
}

void THistorie::Vyhledavani() {
    // The old selection goes first, so that a hit is the single selected row.
    ListBox1->clearSelection();
    const int found = Model.Search(sEdit3->text());
    // A negative result means no hit; otherwise it is the row in the list.
    if (found < 0) {
        DlgWin.ShowMsg(2, false, Tr("Záznam nenalezen!", "Record not found!"));
    } else {
        ListBox1->item(found)->setSelected(true);
        ListBox1->scrollToItem(ListBox1->item(found));
    }
    // Called directly too, because without a change of selection no signal would redraw the text.
    Vyber();
}

// Copies the whole text view, not a marked part, both as HTML and as plain text, so the target
// program can take the form it understands.
void THistorie::Kopirovani() {
    auto* data = new QMimeData;
    data->setHtml(memo1->toHtml());
    data->setText(memo1->toPlainText());
    // The clipboard takes ownership of data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

bool THistorie::Mazani() {
    const THistoryRewrite r = Model.DeleteAll();
    memo1->clear();
    // The list is refilled before the result is looked at, so it shows what the model holds after
    // a failure as well.
    Zobrazeni();
    // A file that was already missing counts as success: nothing is left to delete.
    if (r == THistoryRewrite::Done || r == THistoryRewrite::Missing) {
        return true;
    }
    DlgWin.ShowMsg(4, false,
                   Tr("Historii chatu se nepodařilo smazat: ", "Chat history could not be deleted: ") +
                       QDir::toNativeSeparators(Model.FileName()));
    return false;
}

void THistorie::sBitBtn3Click() {
    // Without the dialog nobody can confirm, and nothing is deleted.
    if (DlgYesNo && DlgYesNo->Ask(sDeleteAllHistoryQuery)) {
        Mazani();
    }
}

// Gives the day boxes their radio behaviour and applies the day. For the date box the model stays
// as it is until a day is picked, so the list goes on showing the previous choice.
void THistorie::DayClick(THistoryDay Day) {
    QCheckBox* box = DayBox(Day);
    for (QCheckBox* b : {sRadioButton1, sRadioButton2, sRadioButton3, sRadioButton4}) {
        // This also checks the clicked box again when the click had just unchecked it.
        b->setChecked(b == box);
    }
    if (Day != THistoryDay::Date) {
        Timer1->Stop();
        Calendar->hide();
        Model.SetDay(Day, Today());
        memo1->clear();
        Zobrazeni();
        return;
    }
    const QPoint spot = CalendarSpot();
    // The picker must not take the focus while it slides; Timer1Timer activates it at the end.
    Calendar->setAttribute(Qt::WA_ShowWithoutActivating);
    if (spot.x() < frameGeometry().left()) {
        // No room at the right edge: the picker stands at the left one, without sliding.
        Calendar->move(spot);
        Calendar->show();
        Calendar->raise();
        return;
    }
    // The slide starts with the right edges aligned. QRect::right() is left + width - 1, hence the
    // + 1: a client area at 100 that is 436 wide and a picker 156 wide give 536 - 156 = 380.
    Calendar->move(geometry().right() + 1 - Calendar->width(), spot.y());
    Calendar->show();
    raise();
    Timer1->Start();
}

// Aims at the frame's top right corner and changes to the left side when the picker would pass the
// screen's right edge. On a work area of 0 to 1920, a frame at 1500 that is 444 wide and a picker
// of 156 would reach 2100, so x becomes 1500 - 156 = 1344. Without a screen the corner is returned
// unchanged.
QPoint THistorie::CalendarSpot() const {
    const QRect f = frameGeometry();
    QPoint p(f.left() + f.width(), f.top());
    if (const QScreen* s = screen()) {
        const QRect a = s->availableGeometry();
        if (p.x() + Calendar->width() > a.left() + a.width()) {
            p.setX(std::max(a.left(), f.left() - Calendar->width()));
        }
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow; a picker taller than the work area then starts at its top.
        p.setY(std::clamp(p.y(), a.top(), std::max(a.top(), a.top() + a.height() - Calendar->height())));
    }
    return p;
}

// One step of the slide, 3 pixels to the right. The target is worked out anew on each tick, so the
// slide follows a viewer that is being moved. The min stops it exactly there: from 380 to 540
// takes 54 ticks, the last one going from 539 to 540 instead of 542.
void THistorie::Timer1Timer() {
    const QPoint spot = CalendarSpot();
    Calendar->move(std::min(Calendar->x() + 3, spot.x()), spot.y());
    if (Calendar->x() >= spot.x()) {
        Timer1->Stop();
        Calendar->show();
        Calendar->raise();
        Calendar->activateWindow();
    }
}

void THistorie::PlaceCalendar() {
    // During a slide the ticks set the position, and a jump to the target would cut it short.
    // Timer1 is created before Calendar, so it exists whenever Calendar does.
    if (Calendar && !Timer1->isActive()) {
        Calendar->move(CalendarSpot());
    }
}

void THistorie::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The list is filled on showing, which is why Nastaveni can leave it alone and closeEvent can
    // empty it.
    Zobrazeni();
    if (Calendar->isVisible()) {
        Calendar->raise();
    }
}

// Places the controls from the outer size. The text view comes first because the lower rows hang
// on its bottom edge, and sBitBtn1 comes before sEdit3, whose width ends 8 pixels before it. At
// 436 x 289, w is 444 and h 316, the text view is 265 x 167, editTop is 219 and sEdit3 is 100
// wide. The max calls keep a usable size in a very small window.
void THistorie::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int w = width() + 8;  // the window's outer size, as the layout rules count it
    const int h = height() + 27;
    memo1->setGeometry(memo1->x(), memo1->y(), std::max(40, w - memo1->x() - 15),
                       std::max(40, h - memo1->y() - 101));
    const int editTop = memo1->geometry().bottom() + 1 + 4;
    sBitBtn1->setGeometry(w - 172, editTop, 75, 25);
    sBitBtn3->setGeometry(w - 172, editTop + 27, 75, 25);
    sBitBtn2->setGeometry(w - 92, editTop, 75, 25);
    sBitBtn4->setGeometry(w - 92, editTop + 27, 75, 25);
    sEdit3->setGeometry(memo1->x(), editTop, std::max(20, sBitBtn1->x() - memo1->x() - 8), 21);
    sLabel1->setGeometry(8, editTop + 31, 150, 16);
    sLabel2->setGeometry(memo1->x(), editTop + 31, 140, 16);
    ListBox1->setGeometry(ListBox1->x(), ListBox1->y(), ListBox1->width(),
                          std::max(30, h - ListBox1->y() - 75));
    PlaceCalendar();
}

void THistorie::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    PlaceCalendar();
}

void THistorie::closeEvent(QCloseEvent* e) {
    Timer1->Stop();
    Calendar->hide();
    ListBox1->clear();
    // Cleared after the list, because a selection change there runs Vyber, which writes to memo1.
    memo1->clear();
    QWidget::closeEvent(e);
}

THistorie* HistoryViewer() {
    static THistorie* viewer = nullptr;
    if (!viewer) {
        // It has no parent and is not deleted on closing, so closing just hides it and the pointer
        // stays valid.
        viewer = new THistorie();
    }
    return viewer;
}

void OpenHistoryViewer(const QString& Login, const QString& FileName) {
    // Checked before the viewer is touched, so a missing file leaves an open history on the
    // screen.
    if (!QFile::exists(FileName)) {
        DlgWin.ShowMsg(2, false, sNoHistory);
        return;
    }
    THistorie* v = HistoryViewer();
    if (v->isVisible()) {
        // show() on a visible window sends no show event, and the list would keep the previous
        // contact's rows. Closing first makes the later show() refill it.
        v->close();
    }
    if (!v->Nastaveni(Login, OwnLogin, FileName, HistoryKeyText(OwnLogin))) {
        DlgWin.ShowMsg(2, false, sNoHistory);
        return;
    }
    v->setWindowTitle(Tr("Historie - ", "History - ") + Login);
    v->show();
    v->raise();
}
