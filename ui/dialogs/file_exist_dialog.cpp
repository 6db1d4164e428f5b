/*
 * Asks in a reusable modal dialog what to do when an incoming file meets an existing one, showing
 * both sizes, the existing file's date and the sender. AskFileExistsDialog copies the question
 * into the dialog's fields, calls FormShow to turn them into texts, and then runs exec. A button
 * stores its number in Choice and closes the dialog, and that number becomes the result. FormShow
 * has to run after the fields are filled and before exec, since it also resets Choice.
 */
#include "ui/dialogs/file_exist_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/utils/wire_text.h"
#include "lang/languages.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/transfer_texts.h"

TFileExistDlg* FileExistDlg = nullptr;

TFileExistDlg::TFileExistDlg(QWidget* parent) : QDialog(parent) {
    setModal(true);
    auto* grid = new QGridLayout;
    // Takes the pointer by reference so that the new label lands in the member itself.
    auto label = [this](QLabel*& l) {
        l = new QLabel(this);
        l->setTextFormat(Qt::PlainText);
    };
    for (QLabel** l : {&FileCaption, &lfilename, &YourFile, &IncomingFile, &SizeCaption,
                       &SizeCaption2, &lsize, &lsize2, &DateCaption, &TimeCaption, &ldate, &ltime,
                       &SenderCaption, &lsender})
        label(*l);
    // A long path wraps instead of stretching the dialog.
    lfilename->setWordWrap(true);
    grid->addWidget(FileCaption, 0, 0);
    grid->addWidget(lfilename, 0, 1, 1, 3);
    // The grid has four columns: the left pair describes the existing file, the right pair the
    // incoming one.
    grid->addWidget(YourFile, 1, 0, 1, 2);
    grid->addWidget(IncomingFile, 1, 2, 1, 2);
    grid->addWidget(SizeCaption, 2, 0);
    grid->addWidget(lsize, 2, 1);
    grid->addWidget(SizeCaption2, 2, 2);
    grid->addWidget(lsize2, 2, 3);
    grid->addWidget(DateCaption, 3, 0);
    grid->addWidget(ldate, 3, 1);
    grid->addWidget(SenderCaption, 3, 2);
    grid->addWidget(lsender, 3, 3);
    grid->addWidget(TimeCaption, 4, 0);
    grid->addWidget(ltime, 4, 1);
    auto* buttons = new QHBoxLayout;
    // The button's number is captured by value. Cancel also ends in accept, so the result of exec
    // says nothing and only Choice counts.
    auto button = [this, buttons](QPushButton*& b, uint8_t choice) {
        b = new QPushButton(this);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, choice] {
            Choice = choice;
            accept();
        });
    };
    // The order of these calls is the order on screen, left to right. The numbers are the Choice
    // values and do not follow the member names.
    button(sBitBtn3, 0);
    button(sBitBtn2, 1);
    button(sBitBtn4, 2);
    button(sBitBtn1, 3);
    // Made with the dialog as parent, this becomes its layout and takes over the two nested ones.
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(buttons);
}

// Sets all texts anew each time, since the language may have changed since the dialog was last
// used.
void TFileExistDlg::FormShow() {
    setWindowTitle(LangText("Soubor již existuje", "File already exists"));
    sBitBtn3->setText(LangText("Přepsat", "Overwrite"));
    sBitBtn2->setText(LangText("Navázat", "Resume"));
    sBitBtn4->setText(LangText("Uložit jako", "Save as..."));
    sBitBtn1->setText(LangText("Zrušit přenos", "Cancel"));
    if (LanguageIndex != 1) {
        sBitBtn3->setToolTip(QStringLiteral("Aktuální soubor bude přepsán přijímaným"));
        sBitBtn2->setToolTip(
            QStringLiteral("Naváže na staženou část souboru a bude pokračovat v přenosu"));
        sBitBtn1->setToolTip(
            QStringLiteral("Odmítnout soubor a zachovat aktuální soubor bez změny"));
    } else {
        // Clears tooltips left from an earlier showing in Czech. sBitBtn4 is never given one.
        for (QPushButton* b : {sBitBtn1, sBitBtn2, sBitBtn3})
            b->setToolTip(QString());
    }
    FileCaption->setText(LangText("Soubor:", "File:"));
    YourFile->setText(LangText("Aktuální soubor", "Your file"));
    IncomingFile->setText(LangText("Přijímaný soubor", "Incoming file"));
    SizeCaption->setText(LangText("Velikost:", "Size:"));
    SizeCaption2->setText(LangText("Velikost:", "Size:"));
    DateCaption->setText(LangText("Datum změny:", "Date of change"));
    TimeCaption->setText(LangText("Čas změny:", "Time of change"));
    SenderCaption->setText(LangText("Odesílatel:", "Sender:"));
    lfilename->setText(FilePath);
    lsize->setText(ExistSizeText(ExistingSize));
    lsize2->setText(ExistSizeText(IncomingSize));
    lsender->setText(SenderName);
    // The default locale formats the date and time, independently of LanguageIndex.
    const QLocale locale;
    ldate->setText(locale.toString(ExistingDate.date(), QLocale::ShortFormat));
    ltime->setText(locale.toString(ExistingDate.time(), QLocale::LongFormat));
    // Resuming needs a shorter existing file: 400 of 1000 bytes can be resumed, 1000 of 1000
    // cannot.
    sBitBtn2->setEnabled(ExistingSize < IncomingSize);
    // Closing with Escape or the close box leaves this value, so it counts as cancel.
    Choice = 3;
}

TFileExistChoice AskFileExistsDialog(const TFileExistQuestion& q) {
    if (!FileExistDlg)
        FileExistDlg = new TFileExistDlg;
    TFileExistDlg& d = *FileExistDlg;
    d.ExistingSize = q.ExistingSize;
    d.IncomingSize = q.IncomingSize;
    // The path is read as UTF-8, while the sender's name goes through the code page 1250
    // conversion.
    d.FilePath = QString::fromStdString(q.FilePath);
    d.SenderName = FromCp1250(q.SenderName);
    d.ExistingDate = QDateTime::fromSecsSinceEpoch(q.ExistingTime);
    d.IdHi = q.Id.Hi;
    d.IdLo = q.Id.Lo;
    d.FormShow();
    d.exec();
    // A value beyond the four known choices is returned as cancel.
    return TFileExistChoice(d.Choice > 3 ? 3 : d.Choice);
}
