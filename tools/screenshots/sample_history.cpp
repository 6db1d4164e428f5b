/*
 * Writes a short conversation to a history file in a temporary folder, opens it in the history
 * viewer and pictures the viewer and its calendar. The records are appended with the same key that
 * the viewer is given, so the viewer can read them back. The folder is removed when the function
 * returns, so the file lasts just for this call.
 */
#include "tools/screenshots/sample_history.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <string>

#include "chat/history_file.h"
#include "ui/chat/history_viewer.h"
#include "platform/clock.h"

void ShootSampleHistory(const QString& Lang,
                        const std::function<void(QWidget*, const QString&)>& Shoot) {
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return;
    }
    const QString file = dir.filePath(QStringLiteral("alice_history.vhx"));
    const std::string key = HistoryKeyText(QStringLiteral("alice"));
    const TDateTime now = ToTDateTime(CurrentDateTime());
    struct TLine {
        bool Own;
        const char* Text;
        double Ago;  // days
    };
    const TLine lines[] = {
        {false, "Ahoj Alice, máš chvilku?", 1.2},
        {true, "Jasně, co potřebuješ?", 1.19},
        {false, "Posílám odkaz: https://example.com/planek", 0.3},
        {true, "Díky, podívám se večer.", 0.29},
        {false, "Super, napiš mi pak.", 0.01},
    };
    for (const TLine& l : lines) {
        AppendHistoryRecord(QStringLiteral("bob"), l.Own, l.Text, now - l.Ago, file, key.data(),
                            int(key.size()));
    }
    THistorie* v = HistoryViewer();
    if (!v->Nastaveni(QStringLiteral("bob"), QStringLiteral("alice"), file, key)) {
        return;
    }
    v->setWindowTitle((Lang == QStringLiteral("cs") ? QStringLiteral("Historie - ")
                                                    : QStringLiteral("History - ")) +
                      QStringLiteral("bob"));
    v->show();
    v->DayClick(THistoryDay::All);
    if (v->ListBox1->count() > 1) {
        v->ListBox1->item(1)->setSelected(true);
    }
    Shoot(v, QStringLiteral("THistorie_") + Lang);
    v->show();
    v->Timer1->Stop();
    v->Calendar->show();
    Shoot(v->Calendar, QStringLiteral("TKalendarek_") + Lang);
    v->close();
}
