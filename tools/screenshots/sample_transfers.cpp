/*
 * Offers two throwaway files to an invented contact so that the transfers window has rows to show,
 * pictures it, and clears the transfers again. It then fills the file-exists dialog with fixed
 * values and pictures that too.
 */
#include "tools/screenshots/sample_transfers.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <fstream>

#include "ui/dialogs/file_exist_dialog.h"
#include "ui/dialogs/transfers_window.h"
#include "ui/main/file_transfers_ui.h"

void ShootSampleTransfers(const QString& Lang,
                          const std::function<void(QWidget*, const QString&)>& Shoot) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return;
    TContactView to;
    to.Id = 11;
    to.Online = true;
    to.Login = "bobby";
    for (const char* name : {"holiday-photos.zip", "report.pdf"}) {
        const std::string path = dir.filePath(name).toStdString();
        // The unnamed stream closes at the end of the statement, so all 250000 bytes are written
        // before OfferFile opens the file to measure it.
        std::ofstream(path) << std::string(250000, 'x');
        ClientTransfers().OfferFile(path, to);
    }
    RefreshTransferList(-1);
    Shoot(Form3, "TForm3_" + Lang);
    ClientTransfers().Clear();
    RefreshTransferList(-1);

    if (!FileExistDlg)
        FileExistDlg = new TFileExistDlg;
    FileExistDlg->ExistingSize = 1025;
    FileExistDlg->IncomingSize = 5 * 1024 * 1024;
    FileExistDlg->FilePath = QStringLiteral("/home/alice/Downloads/report.pdf");
    FileExistDlg->SenderName = QStringLiteral("Bob (bobby)");
    FileExistDlg->ExistingDate = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53));
    FileExistDlg->FormShow();
    Shoot(FileExistDlg, "TFileExistDlg_" + Lang);
}
