/*
 * Shows a small tool window of smiley pictures and puts the code of a clicked one into a chat
 * input box. OpenFor stores the target window number in ChatWinNo and shows the picker; a left
 * release on a picture passes through eventFilter and ImageClick to InsertSmiley, which asks
 * InputBoxOf for the box. The picker closes after an insertion or as soon as it loses activation,
 * so OpenFor has to run again before the next smiley.
 */
#include "ui/chat/smiley_picker.h"

#include "lang/languages.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

#include "chat/smileys.h"

TForm7* Form7 = nullptr;

// A 210 by 175 picker opened at (900, 700) on a 1024 by 768 screen goes to (814, 563): 1024 - 210,
// and 768 - 175 - 30.
QPoint SmileyPickerPos(const QPoint& Mouse, const QSize& Picker, const QSize& Screen) {
    QPoint p = Mouse;
    if (p.x() > Screen.width() - Picker.width()) {
        p.setX(Screen.width() - Picker.width());
    }
    if (p.y() > Screen.height() - Picker.height()) {
        p.setY(Screen.height() - Picker.height() - 30);
    }
    return p;
}

namespace {

// Pixel positions in the fixed 210 by 175 window, indexed by an entry's Column and Row less one.
constexpr int kPictureX[] = {5, 85, 157};
constexpr int kLabelX[] = {32, 112, 184};
constexpr int kRowY[] = {3, 27, 51, 75, 99, 123, 147};

// Centres the smiley on a transparent 25 by 20 picture, the size of the label that shows it.
QPixmap EntryPicture(int Picture) {
    QImage img(25, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.drawImage(QPoint((25 - SmileySize) / 2, (20 - SmileySize) / 2), SmileyPicture(Picture));
    p.end();
    return QPixmap::fromImage(img);
}

}  // namespace

TForm7::TForm7(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("Form7"));
    // English twin of the picker's title is our own.
    setWindowTitle(LangText("Smajlíci", "Smileys"));
    RegisterLanguageWindow(this, [this] { setWindowTitle(LangText("Smajlíci", "Smileys")); });
    setFixedSize(210, 175);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xD1, 0xD1, 0xD1));
    setPalette(pal);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    const auto& entries = SmileyPickerEntries();
    // The smaller of the two sizes ends the loop, so a short entry table leaves null labels at the
    // end of the arrays. Column must be 1 to 3 and Row 1 to 7; column 2, row 3 puts the picture at
    // (85, 51) and its code at (112, 51).
    for (size_t i = 0; i < entries.size() && i < Images.size(); ++i) {
        const TPickerEntry& e = entries[i];
        const int x = kPictureX[e.Column - 1];
        const int lx = kLabelX[e.Column - 1];
        const int y = kRowY[e.Row - 1];
        QLabel* img = new QLabel(this);
        img->setObjectName(QStringLiteral("Image%1").arg(i + 1));
        img->setGeometry(x, y, 25, 20);
        img->setPixmap(EntryPicture(e.Picture));
        img->setCursor(Qt::PointingHandCursor);
        img->installEventFilter(this);
        Images[i] = img;
        QLabel* label = new QLabel(e.Code, this);
        label->setObjectName(QStringLiteral("sLabel%1").arg(i + 1));
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: black"));
        label->move(lx, y);
        label->adjustSize();
        Labels[i] = label;
    }
    Edit1 = new QLineEdit(this);
    Edit1->hide();
}

void TForm7::OpenFor(int No, const QPoint& Mouse) {
    if (No < 1) {
        return;
    }
    // Used when Qt reports no screen at all.
    QSize screen(1024, 768);
    if (QScreen* s = QGuiApplication::screenAt(Mouse)) {
        screen = s->size();
    } else if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screen = primary->size();
    }
    move(SmileyPickerPos(Mouse, size(), screen));
    ChatWinNo = No;
    show();
    raise();
    activateWindow();
}

void TForm7::InsertSmiley(const QString& Code) {
    QWidget* box = InputBoxOf ? InputBoxOf(ChatWinNo) : nullptr;
    auto* plain = qobject_cast<QPlainTextEdit*>(box);
    auto* rich = qobject_cast<QTextEdit*>(box);
    if (!plain && !rich) {
        close();
        return;
    }
    QTextCursor cursor = plain ? plain->textCursor() : rich->textCursor();
    // The start of a selection is the insertion point, and the selected text is kept. With "ahoj",
    // the caret at 2 and the code ":)", the text becomes "ah:)oj" and the caret ends at 4.
    CaretPos = cursor.selectionStart();
    InputText = plain ? plain->toPlainText() : rich->toPlainText();
    CaretPos = std::clamp(CaretPos, 0, static_cast<int>(InputText.size()));
    QString text = InputText;
    text.insert(CaretPos, Code);
    if (plain) {
        plain->setPlainText(text);
    } else {
        rich->setPlainText(text);
    }
    close();
    box->setFocus();
    // setPlainText resets the caret, so a fresh cursor is taken from the new text before it is
    // placed.
    cursor = plain ? plain->textCursor() : rich->textCursor();
    cursor.setPosition(CaretPos + static_cast<int>(Code.size()));
    if (plain) {
        plain->setTextCursor(cursor);
    } else {
        rich->setTextCursor(cursor);
    }
    emit SmileyInserted(ChatWinNo, Code);
}

void TForm7::ImageClick(int Entry) {
    if (Entry >= 1 && Entry <= static_cast<int>(Labels.size())) {
        // The label text doubles as the stored code, so it must stay exactly what is to be
        // inserted.
        InsertSmiley(Labels[static_cast<size_t>(Entry - 1)]->text());
    }
}

bool TForm7::event(QEvent* Event) {
    // The visibility test keeps a deactivation that arrives while the picker is already hidden
    // from closing it again.
    if (Event->type() == QEvent::WindowDeactivate && isVisible()) {
        close();
    }
    return QWidget::event(Event);
}

bool TForm7::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        for (size_t i = 0; i < Images.size(); ++i) {
            if (Images[i] == Watched) {
                ImageClick(static_cast<int>(i) + 1);
                return true;
            }
        }
    }
    return QWidget::eventFilter(Watched, Event);
}
