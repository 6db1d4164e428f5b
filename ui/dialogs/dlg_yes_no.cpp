/*
 * Asks a yes/no question in one dialog that is reused for each call. The constructor builds the
 * labels and buttons; Ask then refreshes the texts for the current language, lays out the
 * question, sizes the window and blocks in exec. The button handlers store Answer before they
 * close the dialog, and Ask reads it once exec returns.
 */
#include "ui/dialogs/dlg_yes_no.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "settings/settings_globals.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/msg_layout.h"

// Null until CreateMessageWindows makes the dialog, and again after FreeMessageWindows.
TDlgYesNo* DlgYesNo = nullptr;

TDlgYesNo::TDlgYesNo(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    dialogs::UseDialogFont(this);
    setWindowTitle(LanguageIndex == 1 ? QStringLiteral("Question") : QStringLiteral("Dotaz"));
    Image1 = new QLabel(this);
    Image1->setGeometry(16, 16, 41, 41);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(41, 41));
    for (int i = 0; i < MaxMsgLines; ++i) {
        Lines[i] = new QLabel(this);
        Lines[i]->move(64, 16 + 16 * i);
        Lines[i]->setTextFormat(Qt::PlainText);
        Lines[i]->hide();
    }
    const bool english = LanguageIndex == 1;
    sBitBtn1 = new QPushButton(english ? QStringLiteral("Yes") : QStringLiteral("Ano"), this);
    sBitBtn2 = new QPushButton(english ? QStringLiteral("No") : QStringLiteral("Ne"), this);
    sBitBtn1->resize(75, 25);
    sBitBtn2->resize(75, 25);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] {
        // Stored before accept, because closing the dialog ends the exec in which Ask is waiting.
        Answer = 1;
        accept();
    });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] {
        Answer = 2;
        reject();
    });
}

bool TDlgYesNo::Ask(const QString& Text) {
    // Checked at each question, so a language change reaches the existing dialog. Any index other
    // than 0 and 1 keeps the texts already set.
    if (LanguageIndex == 0) {
        setWindowTitle(QStringLiteral("Dotaz"));
        sBitBtn1->setText(QStringLiteral("Ano"));
        sBitBtn2->setText(QStringLiteral("Ne"));
    } else if (LanguageIndex == 1) {
        setWindowTitle(QStringLiteral("Question"));
        sBitBtn1->setText(QStringLiteral("Yes"));
        sBitBtn2->setText(QStringLiteral("No"));
    }
    // Lines left from a longer earlier question must not show through.
    for (QLabel* label : Lines) {
        label->hide();
    }
    const QFontMetrics metrics(Lines[0]->font());
    const QStringList lines =
        LayoutMsgLines(Text, true, dialogs::MaxMsgLineWidth(this),
                       [&metrics](const QString& s) { return metrics.horizontalAdvance(s); });
    int widest = 0;
    for (int i = 0; i < lines.size(); ++i) {
        // A label would break at the kept line feed and run into the next line.
        Lines[i]->setText(QString(lines[i]).remove(u'\n'));
        Lines[i]->adjustSize();
        Lines[i]->show();
        widest = std::max(widest, Lines[i]->width());
    }
    // Text starts at x 64, which leaves 20 pixels on its right. The minimum keeps both buttons
    // inside: at 190 wide, Yes spans 12 to 87 and No spans 103 to 178.
    const int width = std::max(widest + 84, 190);
    const int height = MsgWindowHeight(static_cast<int>(lines.size()));
    setFixedSize(width, height);
    sBitBtn1->move(width / 2 - 8 - sBitBtn1->width(), height - 55);
    sBitBtn2->move(width / 2 + 8, height - 55);
    dialogs::CentreOnScreen(this);

    // Clears the answer to the previous question, so closing with Escape or the close box counts
    // as no rather than as an old Yes.
    Answer = 0;
    exec();
    destroy();  // the hidden dialog's window and drawing surface, made again when next asked
    return Answer == 1;
}

void TDlgYesNo::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
    activateWindow();
    if (CloseFullScreenVideoHook) {
        CloseFullScreenVideoHook();
    }
}
