/*
 * Shows the listed transfers with the details of the selected one, and announces transfers that
 * have ended. RefreshList builds TransferRowMap, which translates list lines into table rows, and
 * the other methods reach a transfer through that map, its id and Transfers.Find. Two timers drive
 * the window: refresher samples speeds and redraws while the window is visible, and prenosfinish
 * looks for ended transfers even while it is hidden, until none is pending. sListBox1Click is the
 * common redraw, called after a selection, a tick, a language change or a stop. The map and the
 * list must be rebuilt together, because a line number is meaningful only for the map it was built
 * from.
 */
#include "ui/dialogs/transfers_window.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/utils/formatting.h"
#include "app/utils/wire_text.h"
#include "lang/languages.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/transfer_texts.h"
#include "ui/main/alerts.h"
#include "ui/main/file_transfers_ui.h"
#include "ui/main/form1.h"
#include "ui/main/shell_progress.h"
#include "ui/main/sounds.h"

// Created on demand by Window() and reset by the destructor, so it may be null.
TForm3* Form3 = nullptr;

namespace {

// Passed with every alert raised here, including the terminated and antivirus ones.
constexpr int FinishedAlertPicture = 2;
// Rows past this many lines get no line, and since prenosfinishTimer walks the same map, they are
// not announced either.
constexpr size_t MaxListed = 255;

bool English() { return LanguageIndex == 1; }

// Cuts at the last separator of either kind, so "a\b/c.txt" gives "c.txt"; a path without one is
// returned whole.
QString FilePart(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return QString::fromStdString(cut == std::string::npos ? path : path.substr(cut + 1));
}

// The result has no trailing separator and is empty when the path has none, or when its only one
// is the first character.
QString FolderPart(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? QString() : QString::fromStdString(path.substr(0, cut));
}

}  // namespace

// All widgets have to exist before Retranslate, which sets their captions and ends in
// sListBox1Click. The actions with outside effects are held in OpenPath, StartProgram and Alert,
// which the methods call instead of the services themselves.
TForm3::TForm3(TFileTransfers& transfers, QWidget* parent)
    : QWidget(parent, Qt::Window),
      refresher(this, 500, [this] { refresherTimer(); }),
      prenosfinish(this, 500, [this] { prenosfinishTimer(); }),
      Transfers(transfers) {
    sListBox1 = new QListWidget(this);
    auto* grid = new QGridLayout;
    auto pair = [this, grid](QLabel*& caption, QLabel*& value, int row) {
        caption = new QLabel(this);
        value = new QLabel(this);
        // QLabel would otherwise detect rich text by itself, and a file or user name containing
        // tags would be rendered instead of shown literally.
        value->setTextFormat(Qt::PlainText);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
    };
    pair(sLabel3, infsoubor, 0);
    pair(sLabel1, infumist, 1);
    pair(sLabel4, infuziv, 2);
    pair(sLabel2, infsmer, 3);
    pair(sLabel10, inftype, 4);
    pair(sLabel5, infrych, 5);
    pair(sLabel6, infvel, 6);
    pair(sLabel7, infprenes, 7);
    pair(sLabel12, infuplcas, 8);
    pair(sLabel8, infkonec, 9);
    sGauge1 = new QProgressBar(this);
    sGauge1->setRange(0, 100);
    grid->addWidget(sGauge1, 10, 0, 1, 2);
    sBitBtn1 = new QPushButton(this);
    sBitBtn3 = new QPushButton(this);
    sBitBtn4 = new QPushButton(this);
    sBitBtn5 = new QPushButton(this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {sBitBtn1, sBitBtn4, sBitBtn5, sBitBtn3})
        buttons->addWidget(b);
    auto* right = new QVBoxLayout;
    right->addLayout(grid);
    right->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(sListBox1, 1);
    top->addLayout(right, 2);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);
    connect(sListBox1, &QListWidget::currentRowChanged, this, [this](int) { sListBox1Click(); });
    // A double click obeys the enabled state of the open button, so an incomplete file is not
    // opened this way either.
    connect(sListBox1, &QListWidget::itemDoubleClicked, this, [this] {
        if (sListBox1->currentRow() >= 0 && sBitBtn4->isEnabled())
            sBitBtn4Click();
    });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { close(); });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { sBitBtn4Click(); });
    connect(sBitBtn5, &QPushButton::clicked, this, [this] { sBitBtn5Click(); });
    OpenPath = [](const QString& p) { return QDesktopServices::openUrl(QUrl::fromLocalFile(p)); };
    StartProgram = [](const QString& program, const QString& file) {
        return QProcess::startDetached(program, {file});  // an argument list, never a shell
    };
    Alert = [](int picture, const QString& title, const QString& text) {
        GlobalHinter.ShowAlert(picture, title, text, -1);
    };
    RegisterLanguageWindow(this, [this] { Retranslate(); });
    Retranslate();
    ClearValues();
    resize(560, 330);
}

// Clearing the pointer lets Window() create a new window instead of using a deleted one.
TForm3::~TForm3() {
    if (Form3 == this)
        Form3 = nullptr;
}

void TForm3::Retranslate() {
    setWindowTitle(LangText("Přenos souborů", "File transfers"));
    sLabel3->setText(LangText("Soubor:", "File:"));
    sLabel1->setText(LangText("Umístění:", "Location:"));
    sLabel4->setText(LangText("Uživatel:", "User:"));
    sLabel2->setText(LangText("Směr:", "Direction:"));
    sLabel10->setText(LangText("Typ spojení:", "Connection:"));
    sLabel5->setText(LangText("Aktuální rychlost:", "Actual speed:"));
    sLabel6->setText(LangText("Velikost:", "Size:"));
    sLabel7->setText(LangText("Přeneseno:", "Transfered:"));
    sLabel12->setText(LangText("Uplynulý čas:", "Elapsed:"));
    sLabel8->setText(LangText("Zbývající čas:", "Remaining:"));
    sBitBtn1->setText(LangText("Ukončit přenos", "Stop transfer"));
    sBitBtn4->setText(LangText("Otevřít soubor", "Open file"));
    sBitBtn5->setText(LangText("Otevřít složku", "Open folder"));
    sBitBtn3->setText(LangText("Zavřít", "Close"));
    // The stop button and the speed label were just given their general captions; this puts back
    // the ones that fit the selected transfer.
    sListBox1Click();
}

// A row outside the table gives an empty id instead of reading past the end. The cast is used only
// to read the rows.
TTransferId TForm3::IdOfRow(int row) const {
    const auto& rows = const_cast<TFileTransfers&>(Transfers).Table().Rows();
    if (row < 0 || row >= int(rows.size()))
        return {};
    return {rows[size_t(row)].IdHi, rows[size_t(row)].IdLo};
}

void TForm3::RefreshList(int selectNo) {
    refresher.Stop();
    prenosfinish.Stop();
    TransferRowMap.clear();
    const auto& rows = Transfers.Table().Rows();
    for (size_t i = 0; i < rows.size() && TransferRowMap.size() < MaxListed; ++i) {
        if (rows[i].Removed)
            continue;
        const TTrans* t = Transfers.Find({rows[i].IdHi, rows[i].IdLo});
        if (t && t->State != TTransferState::Stopped)
            TransferRowMap.push_back(int(i));
    }
    // Clearing, filling and selecting would emit currentRowChanged and run sListBox1Click while
    // list and map disagree. It is therefore called once by hand below.
    const QSignalBlocker quiet(sListBox1);
    sListBox1->clear();
    // Find is dereferenced without a check because the map holds only rows whose record was found
    // just above.
    for (int row : TransferRowMap)
        sListBox1->addItem(FilePart(Transfers.Find(IdOfRow(row))->FilePath));
    // Has to come before sListBox1Click, which stops the refresher again when the map is empty.
    refresher.SetEnabled(isVisible());
    int line = -1;
    if (selectNo < 0) {
        line = TransferRowMap.empty() ? -1 : 0;
    } else {
        for (size_t i = 0; i < TransferRowMap.size(); ++i)
            if (TransferRowMap[i] == selectNo)
                line = int(i);
    }
    sListBox1->setCurrentRow(line);
    sListBox1Click();
    // Started regardless of visibility, so that ends are announced for a hidden window too.
    prenosfinish.Start();
}

// The row is written as soon as the line is valid, even if the record is then not found and null
// is returned. Callers use this to tell "nothing selected" (row still -1) from "record gone".
const TTrans* TForm3::Selected(int* row) const {
    const int line = sListBox1->currentRow();
    if (line < 0 || line >= int(TransferRowMap.size()))
        return nullptr;
    if (row)
        *row = TransferRowMap[size_t(line)];
    return Transfers.Find(IdOfRow(TransferRowMap[size_t(line)]));
}

void TForm3::ClearValues() {
    for (QLabel* l : {infsoubor, infumist, infuziv, infsmer, inftype, infrych, infvel, infprenes,
                      infuplcas, infkonec})
        l->setText(QStringLiteral("-"));
    sGauge1->setValue(0);
    sBitBtn4->setEnabled(false);
    sBitBtn5->setEnabled(false);
}

// Redraws the details from the current line. It may stop the refresher but does not start it, so
// callers that want it running start it afterwards.
void TForm3::sListBox1Click() {
    if (TransferRowMap.empty())
        refresher.Stop();
    const int line = sListBox1->currentRow();
    const bool valid = line >= 0 && line < int(TransferRowMap.size());
    sBitBtn1->setEnabled(valid);
    if (!valid) {
        ClearValues();
        sBitBtn1->setEnabled(false);
        return;
    }
    int row = -1;
    const TTrans* t = Selected(&row);
    if (!t) {
        // The row is known although its record is gone; marking it makes the next RefreshList
        // leave it out.
        const_cast<TFileTransfers&>(Transfers).Table().Rows()[size_t(row)].Removed = true;
        return;
    }
    Transfers.Poll();
    const bool english = English();
    infsoubor->setText(FilePart(t->FilePath));
    infumist->setText(FolderPart(t->FilePath));
    // The peer name is converted from CP1250, whereas the file path is read as UTF-8.
    infuziv->setText(FromCp1250(t->PeerName));
    infvel->setText(FormatByteSize(t->Size));
    const TTransferProgress p = Transfers.Progress(t->Id());
    inftype->setText(TransferConnectionText(
        t->State, p.Relay ? TTransferPath::Relay : p.Direct ? TTransferPath::Direct : TTransferPath::None,
        english));
    infsmer->setText(
        TransferDirectionText(t->Direction, t->State, p.HasWorker, p.Done, t->Size, english));
    if (p.HasWorker) {
        // Opening needs a worker, the Finished state and every byte, so a partial file cannot be
        // opened from here.
        const bool complete = p.Done >= t->Size && t->State == TTransferState::Finished;
        sBitBtn4->setEnabled(complete);
        sBitBtn5->setEnabled(complete);
        const auto& last = Speeds[t->Id().Index()];
        // A relayed transfer passes -1 and so shows its average; others show the bytes last
        // sampled by refresherTimer.
        const TTransferFigures f =
            TransferFigures(p.StartTick, p.EndTick, GetTickCount64(), p.Done, t->ResumeOffset,
                            t->Size, p.Relay ? -1 : last.Bytes);
        infuplcas->setText(f.Elapsed);
        infrych->setText(f.Speed);
        sLabel5->setText(f.Average ? LangText("Průměrná rychlost:", "Average speed:")
                                   : LangText("Aktuální rychlost:", "Actual speed:"));
        infkonec->setText(f.Remaining);
        infprenes->setText(FormatByteSize(p.Done));
        sGauge1->setValue(f.Percent);
    } else {
        for (QLabel* l : {infrych, infkonec, infuplcas, infprenes})
            l->setText(QStringLiteral("-"));
        sGauge1->setValue(0);
        sBitBtn4->setEnabled(false);
        sBitBtn5->setEnabled(false);
    }
    sBitBtn1->setText(TransferStopButtonText(t->State, english));
}

// One button with two roles: a transfer that is no longer live, or whose record is gone, is
// removed from the list, and a live one is stopped but keeps its line.
void TForm3::sBitBtn1Click() {
    refresher.Stop();
    int row = -1;
    const TTrans* t = Selected(&row);
    if (row < 0) {
        ClearValues();
    } else if (!t || !t->Live()) {
        // Remove the line; the record stays until its id is drawn again.
        Transfers.Table().Rows()[size_t(row)].Removed = true;
        ClearValues();
        if (t)
            Transfers.ReleaseWorker(t->Id());
        RefreshList(-1);
    } else {
        sBitBtn1->setEnabled(false);
        Transfers.StopTransfer(t->Id());
        // Enables the button again and gives it the caption for the state after the stop.
        sListBox1Click();
    }
    // This can restart the refresher on an empty list; the next tick then stops it through
    // sListBox1Click, after which Taskbar still runs and clears old progress.
    refresher.SetEnabled(isVisible());
}

void TForm3::sBitBtn4Click() {
    if (const TTrans* t = Selected())
        OpenPath(QString::fromStdString(t->FilePath));
}

void TForm3::sBitBtn5Click() {
    // FolderPart drops the last separator, so it is put back; for "/b.txt" the empty folder
    // becomes "/".
    if (const TTrans* t = Selected())
        OpenPath(FolderPart(t->FilePath) + QStringLiteral("/"));
}

// Ticks come every 500 ms, but a sample is replaced only once it is at least 1000 ms old. Done
// 50000 at tick 10000 and 250000 at tick 11000 give Bytes 200000, shown as 195.3 KB/s; the tick at
// 10500 changes nothing. All listed rows are sampled, so a newly selected one already has its
// figure. Sampling precedes the redraw that displays it.
void TForm3::refresherTimer() {
    const uint64_t now = GetTickCount64();
    for (int row : TransferRowMap) {
        const TTransferId id = IdOfRow(row);
        const TTransferProgress p = Transfers.Progress(id);
        auto& s = Speeds[id.Index()];
        if (s.Tick == 0 || now - s.Tick >= 1000) {
            // The first sample has nothing to compare with and counts as 0, otherwise everything
            // moved so far would appear as one second's speed.
            s.Bytes = s.Tick == 0 ? 0 : p.Done - s.Done;
            s.Done = p.Done;
            s.Tick = now;
        }
    }
    sListBox1Click();
    Taskbar();
}

// Shows one transfer on the taskbar button: the selected one if it is still moving, otherwise the
// first listed one that is.
void TForm3::Taskbar() {
    if (!HasTaskbarList())
        return;
    auto figures = [this](const TTrans* t, int64_t& done, int64_t& total) {
        const TTransferProgress p = Transfers.Progress(t->Id());
        if (!p.HasWorker)
            return false;
        total = t->Size;
        // Outside the Direct state done is set equal to the total, so the done < total test passes
        // such a transfer over.
        done = t->State == TTransferState::Direct ? p.Done : t->Size;
        return true;
    };
    int64_t done = 0, total = 0;
    const TTrans* sel = Selected();
    bool found = sel && figures(sel, done, total) && done < total;
    for (size_t i = 0; !found && i < TransferRowMap.size(); ++i)
        if (const TTrans* t = Transfers.Find(IdOfRow(TransferRowMap[i])))
            found = figures(t, done, total) && done < total;
    if (found) {
        // The state is sent only when progress appears or disappears, with TaskbarProgressShown
        // remembering which; the value is sent on every tick.
        if (!TaskbarProgressShown)
            SetTaskbarProgressState(this, 2);
        TaskbarProgressShown = true;
        SetTaskbarProgressValue(this, uint64_t(done), uint64_t(total));
    } else if (TaskbarProgressShown) {
        SetTaskbarProgressState(this, 0);
        TaskbarProgressShown = false;
    }
}

void TForm3::prenosfinishTimer() {
    Transfers.Poll();
    bool pending = false;
    for (int row : TransferRowMap) {
        const TTransferId id = IdOfRow(row);
        const TTrans* t = Transfers.Find(id);
        if (!t)
            continue;
        // An end counts as handled only for the same record, so a different record under the same
        // index is announced again.
        auto it = FinishHandled.find(id.Index());
        if (it != FinishHandled.end() && it->second == t)
            continue;
        const TTransferProgress p = Transfers.Progress(id);
        // Still live or without a worker: nothing to announce yet, and the timer has to keep
        // running.
        if (!p.HasWorker || t->Live()) {
            pending = true;
            continue;
        }
        const QString name = FilePart(t->FilePath);
        // Marked before any alert, and also when the end gives no alert, so that each record is
        // dealt with once.
        FinishHandled[id.Index()] = t;
        const TTransferEndAlert end = TransferEndAlert(t->State, p.Done, t->Size);
        if (end == TTransferEndAlert::Finished) {
            Alert(FinishedAlertPicture, LangText("Přenos souboru dokončen", "File transfer finished"),
                  name);
            if (Form1 && Form1->Sounds)
                Form1->Sounds->PlayEventSound(TSoundEvent::TransferDone);
            // A path of nine characters or fewer counts as no antivirus set.
            if (AntiVirusCheck && AntiVirusPath.size() > 9) {
                Alert(FinishedAlertPicture, LangText("Testování antivirem", "Testing by antivirus"),
                      name);
                if (!StartProgram(AntiVirusPath, QString::fromStdString(t->FilePath)))
                    Alert(FinishedAlertPicture,
                          LangText("Spuštení antiviru selhalo!", "Running antivirus failed!"), name);
            }
        } else if (end == TTransferEndAlert::Terminated) {
            Alert(FinishedAlertPicture, LangText("Přenos souboru přerušen", "File transfer terminated"),
                  name);
        }
    }
    // Only RefreshList starts this timer again, so a new transfer is watched once the list has
    // been rebuilt.
    if (!pending)
        prenosfinish.Stop();
}

// Only the Finished state gives an alert, and the byte count decides which: with Size 1000, Done
// 1000 gives Finished and Done 999 gives Terminated. Every other state, TTransferState::Terminated
// included, gives None.
TTransferEndAlert TransferEndAlert(TTransferState State, int64_t Done, int64_t Size) {
    if (State != TTransferState::Finished) {
        return TTransferEndAlert::None;
    }
    return Done >= Size ? TTransferEndAlert::Finished : TTransferEndAlert::Terminated;
}

void TForm3::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    sListBox1Click();
    // Started after the redraw, which would stop it for an empty list; in that case the first tick
    // stops it.
    refresher.Start();
}

// prenosfinish is left running, so a transfer that ends while the window is hidden is still
// announced.
void TForm3::hideEvent(QHideEvent* e) {
    refresher.Stop();
    QWidget::hideEvent(e);
}

namespace {

// Creates the window on first use without showing it, so RefreshTransferList can fill the list and
// start watching for ends before the window has ever been opened.
TForm3& Window() {
    if (!Form3)
        Form3 = new TForm3(ClientTransfers());
    return *Form3;
}

}  // namespace

void RefreshTransferList(int selectNo) { Window().RefreshList(selectNo); }

void ShowTransfersWindow(bool activate) {
    TForm3& w = Window();
    // The attribute must be set before show() to have effect, and is cleared afterwards so that a
    // later show with activate set can take the focus.
    if (!activate)
        w.setAttribute(Qt::WA_ShowWithoutActivating, true);
    w.show();
    w.setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (activate) {
        w.raise();
        w.activateWindow();
    }
}
