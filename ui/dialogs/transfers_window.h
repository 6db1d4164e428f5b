// The transfers window: the list of transfers, the details of the selected one, stop and
// remove, opening the received file or its folder, the taskbar progress of a running direct
// transfer and the alerts, sound and antivirus run at each transfer's end.
#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "transfer/file_transfers.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

class TForm3 : public QWidget {
public:
    explicit TForm3(TFileTransfers& transfers, QWidget* parent = nullptr);
    ~TForm3() override;

    // Rebuilds the list: rows not removed whose transfer is not stopped. selectNo < 0 selects
    // the first line, else the line of that row.
    void RefreshList(int selectNo);
    void sListBox1Click();  // the detail view
    void sBitBtn1Click();   // stop or remove
    void sBitBtn4Click();   // open file
    void sBitBtn5Click();   // open folder
    void refresherTimer();
    void prenosfinishTimer();
    void Retranslate();

    // The rows that the list shows, in list order (at most 255).
    const std::vector<int>& RowMap() const { return TransferRowMap; }
    // Where the file goes to be opened (tests replace the desktop's opener).
    std::function<bool(const QString& path)> OpenPath;
    // The antivirus program's start: program and its one argument (tests replace it).
    std::function<bool(const QString& program, const QString& file)> StartProgram;
    // A finish alert: title and text (tests read them).
    std::function<void(int picture, const QString& title, const QString& text)> Alert;

    QListWidget* sListBox1 = nullptr;
    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr, *sLabel3 = nullptr, *sLabel4 = nullptr,
           *sLabel5 = nullptr, *sLabel6 = nullptr, *sLabel7 = nullptr, *sLabel8 = nullptr,
           *sLabel10 = nullptr, *sLabel12 = nullptr;
    QLabel *infsoubor = nullptr, *infumist = nullptr, *infuziv = nullptr, *infsmer = nullptr,
           *inftype = nullptr, *infrych = nullptr, *infvel = nullptr, *infprenes = nullptr,
           *infuplcas = nullptr, *infkonec = nullptr;
    QProgressBar* sGauge1 = nullptr;
    QPushButton *sBitBtn1 = nullptr, *sBitBtn3 = nullptr, *sBitBtn4 = nullptr,
                *sBitBtn5 = nullptr;
    TTimer refresher, prenosfinish;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    const TTrans* Selected(int* row = nullptr) const;
    void ClearValues();
    TTransferId IdOfRow(int row) const;
    void Taskbar();

    TFileTransfers& Transfers;
    std::vector<int> TransferRowMap;
    bool TaskbarProgressShown = false;
    // Ends announced, by record (a record replaced under the same id starts afresh).
    std::map<int, const TTrans*> FinishHandled;
    struct TLastSecond {
        uint64_t Tick = 0;
        int64_t Done = 0;
        int64_t Bytes = 0;
    };
    std::map<int, TLastSecond> Speeds;
};

extern TForm3* Form3;

// The alert at a transfer's end: finished (all bytes, state finished), terminated (fewer bytes,
// state finished) or none (stopped, cancelled, refused and the other ends).
enum class TTransferEndAlert { None, Finished, Terminated };
TTransferEndAlert TransferEndAlert(TTransferState State, int64_t Done, int64_t Size);

// The window's list through the program's one window (created on first use).
void RefreshTransferList(int selectNo);
void ShowTransfersWindow(bool activate);
