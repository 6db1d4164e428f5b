/*
 * Keeps chat messages left over from a broken session in a list, where they can be copied, sent
 * again or dropped. Messages is the data and ListBox1 holds just one placeholder per entry; the
 * row delegate draws each row straight from Messages by its index. The hidden Memo1 lends its font
 * for the line breaking and does the copying to the clipboard. After Messages changes, RebuildList
 * has to run so that the number of rows matches again. Closing the window goes through EmptyList
 * and loses the messages.
 */
#include "ui/dialogs/unsent_messages_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dialog_common.h"

TForm26* Form26 = nullptr;

namespace {

// Shared by the memo's fixed width and the line breaking in UnsentTextLines; the two have to stay
// equal for rows to break as the memo would.
constexpr int MemoWidth = 265;
const QColor NotDeliveredBackground(166, 202, 240);  // sky blue

// Pixels from one text line to the next: an 8 point font gives 12. A font sized in pixels reports
// a point size of -1, and then 8 is assumed.
int LineStep(const QFont& f) {
    return (f.pointSize() > 0 ? f.pointSize() : 8) + 4;
}

QString TextOf(const TlostmsgW& m) {
    return QString::fromUtf8(m.Text.data(), static_cast<qsizetype>(m.Text.size()));
}

// Draws one message row: recipient, delivery state and the text broken as the memo breaks it.
class TUnsentRowDelegate : public QStyledItemDelegate {
public:
    explicit TUnsentRowDelegate(TForm26* Form) : QStyledItemDelegate(Form), Form(Form) {}

    // The height comes from the same line breaking that paint uses, so the text fits its row. The
    // 25 pixels cover the header line above the text and a little room below: three lines in an 8
    // point font give 3 * 12 + 25 = 61.
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        const TlostmsgW* m = At(Index.row());
        if (!m) {
            return QStyledItemDelegate::sizeHint(Option, Index);
        }
        const QFont f = Form->Memo1->font();
        const auto lines = UnsentTextLines(TextOf(*m), f).size();
        return QSize(Option.rect.width(), int(lines) * LineStep(f) + 25);
    }

    // Draws a header line and then the text lines from 20 pixels down. State 1 gets the coloured
    // background and the italic remark; other states get the list's base colour. The painter is
    // shared with the other rows, hence the save and restore around the changes.
    void paint(QPainter* P, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        const TlostmsgW* m = At(Index.row());
        if (!m) {
            return;
        }
        const QRect r = Option.rect;
        P->save();
        P->fillRect(r, m->State == 1 ? NotDeliveredBackground : Option.palette.base().color());
        P->setPen(Qt::black);
        QFont f = Option.font;
        const int ascent = QFontMetrics(f).ascent();
        P->setFont(f);
        P->drawText(r.left() + 3, r.top() + 3 + ascent, sLostMsgFor);
        QFont bold = f;
        bold.setBold(true);
        P->setFont(bold);
        P->drawText(r.left() + 25, r.top() + 3 + ascent,
                    QString::fromLatin1(m->Recipient.data(), qsizetype(m->Recipient.size())));
        if (m->State == 1) {
            QFont italic = f;
            italic.setItalic(true);
            P->setFont(italic);
            P->drawText(r.left() + 155, r.top() + 3 + ascent, sLostMsgNotDelivered);
        }
        // Back to the plain font, since the recipient was drawn in bold and the remark perhaps in
        // italics.
        P->setFont(f);
        const QStringList lines = UnsentTextLines(TextOf(*m), Form->Memo1->font());
        for (int i = 0; i < lines.size(); ++i) {
            P->drawText(r.left() + 3, r.top() + 20 + i * LineStep(f) + ascent, lines[i]);
        }
        P->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        P->restore();
    }

private:
    // Rows and Messages can differ for a moment, as when EmptyList clears Messages before the
    // list, so an index out of range yields null and the callers draw nothing. The pointer holds
    // until Messages changes.
    const TlostmsgW* At(int Row) const {
        if (Row < 0 || Row >= int(Form->Messages.size())) {
            return nullptr;
        }
        return &Form->Messages[size_t(Row)];
    }

    TForm26* Form;
};

}  // namespace

// Splits the text into paragraphs and breaks each to MemoWidth. The pair CR LF is replaced before
// the lone CR, or each pair would count as two breaks. "a\r\n\r\nb" gives three lines, the middle
// one empty, and an empty text gives one empty line.
QStringList UnsentTextLines(const QString& Text, const QFont& Font) {
    QStringList out;
    const QStringList paragraphs = QString(Text)
                                       .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                       .replace(u'\r', u'\n')
                                       .split(u'\n');
    for (const QString& para : paragraphs) {
        if (para.isEmpty()) {
            out << QString();
            continue;
        }
        QTextLayout layout(para, Font);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        // The width must be set before the start and length are read, because it decides how much
        // text the line takes. An invalid line marks the end of the paragraph.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(MemoWidth);
            out << para.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return out;
}

TForm26::TForm26(QWidget* parent) : QWidget(parent, Qt::Window) {
    dialogs::UseDialogFont(this);
    resize(330, 420);
    auto* layout = new QVBoxLayout(this);
    sLabel1 = new QLabel(this);
    sLabel2 = new QLabel(this);
    sLabel3 = new QLabel(this);
    ListBox1 = new QListWidget(this);
    // The list does not take ownership of a delegate; the form, passed as its parent, deletes it.
    ListBox1->setItemDelegate(new TUnsentRowDelegate(this));
    // Rows differ in height with their number of text lines, so the view must ask for the size of
    // each.
    ListBox1->setUniformItemSizes(false);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setFixedWidth(MemoWidth);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->hide();
    sBitBtn1 = new QPushButton(this);
    sBitBtn2 = new QPushButton(this);
    sBitBtn2->hide();
    layout->addWidget(sLabel1);
    layout->addWidget(ListBox1, 1);
    layout->addWidget(sLabel2);
    layout->addWidget(sLabel3);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(sBitBtn2);
    buttons->addWidget(sBitBtn1);
    layout->addLayout(buttons);

    FrameSink = [](const TFrameBytes& F) { SendFrame(F.data(), static_cast<int>(F.size())); };
    connect(sBitBtn1, &QPushButton::clicked, this, &TForm26::sBitBtn1Click);
    connect(sBitBtn2, &QPushButton::clicked, this, &TForm26::sBitBtn2Click);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { CopyRow(ListBox1->row(item)); });
    RebuildList();
    RegisterLanguageWindow(this, [this] { RebuildList(); });
}

void TForm26::RebuildList() {
    ListBox1->clear();
    for (size_t i = 0; i < Messages.size(); ++i) {
        ListBox1->addItem(QStringLiteral("-"));
    }
    ListBox1->viewport()->update();
    // With another language index the rows are still rebuilt but the captions stay as they are.
    if (LanguageIndex != 0 && LanguageIndex != 1) {
        return;
    }
    setWindowTitle(LangText("Neodeslané zprávy", "Undispatched messages"));
    sLabel1->setText(LangText("Zavřením okna budou tyto zprávy smazány.",
                              "All these messages will be lost if you close the window."));
    sLabel2->setText(LangText("Zprávu lze zkopírovat do schránky dvojklikem a následně",
                              "Message can be put into clipboard by doubleclick"));
    sLabel3->setText(LangText("pomocí CTRL+V vložit do chat okna nebo jiné aplikace.",
                              "and then by CTRL+V copied to chat window."));
    sBitBtn1->setText(LangText("Zavřít", "Close"));
    sBitBtn2->setText(LangText("Znovu odeslat", "Send again"));
}

void TForm26::sBitBtn1Click() {
    close();
}

// Messages still in the vector after the resend are shown again. When it is empty, close also
// clears the rows through closeEvent.
void TForm26::sBitBtn2Click() {
    ResendUnsent(Messages, OwnSessionId, FrameSink);
    if (Messages.empty()) {
        close();
    } else {
        RebuildList();
    }
    sBitBtn2->setEnabled(false);
}

void TForm26::CopyRow(int Index) {
    if (Index < 0 || Index >= int(Messages.size())) {
        return;
    }
    // The stored text is copied, not the broken lines of the row, so the clipboard gets no extra
    // line breaks from the drawing.
    Memo1->setPlainText(TextOf(Messages[size_t(Index)]));
    Memo1->selectAll();
    Memo1->copy();
    QApplication::beep();
}

void TForm26::EmptyList() {
    Memo1->clear();
    Messages.clear();
    ListBox1->clear();
}

void TForm26::ShowInactive() {
    // The attribute is set for this one show and taken back, so that a later plain show can
    // activate the window as usual.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    ListBox1->scrollToTop();
}

void TForm26::showEvent(QShowEvent* e) {
    RebuildList();
    QWidget::showEvent(e);
}

// Runs on close but not on a plain hide, which leaves Messages in place.
void TForm26::closeEvent(QCloseEvent* e) {
    // The messages are lost with the window.
    EmptyList();
    QWidget::closeEvent(e);
}
