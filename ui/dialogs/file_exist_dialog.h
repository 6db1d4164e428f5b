// The dialog that asks what to do when an incoming file already exists: overwrite, resume,
// save under another name, or refuse the file.
#pragma once

#include <QDateTime>
#include <QDialog>

#include <cstdint>

#include "transfer/file_transfers.h"

class QLabel;
class QPushButton;

class TFileExistDlg : public QDialog {
public:
    explicit TFileExistDlg(QWidget* parent = nullptr);

    int64_t ExistingSize = 0;
    int64_t IncomingSize = 0;
    QString FilePath;
    QString SenderName;
    QDateTime ExistingDate;
    uint8_t IdHi = 0, IdLo = 0;
    uint8_t Choice = 3;  // 0 overwrite, 1 resume, 2 save as, 3 cancel

    // Texts, values and the resume button from the fields; Choice back to cancel.
    void FormShow();

    QPushButton *sBitBtn1 = nullptr, *sBitBtn2 = nullptr, *sBitBtn3 = nullptr,
                *sBitBtn4 = nullptr;
    QLabel *lfilename = nullptr, *lsize = nullptr, *lsize2 = nullptr, *lsender = nullptr,
           *ldate = nullptr, *ltime = nullptr;

private:
    QLabel *FileCaption = nullptr, *YourFile = nullptr, *IncomingFile = nullptr,
           *SizeCaption = nullptr, *SizeCaption2 = nullptr, *DateCaption = nullptr,
           *TimeCaption = nullptr, *SenderCaption = nullptr;
};

extern TFileExistDlg* FileExistDlg;

// Fills the dialog from the question and shows it modally.
TFileExistChoice AskFileExistsDialog(const TFileExistQuestion& q);
