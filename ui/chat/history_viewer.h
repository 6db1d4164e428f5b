// The history viewer window and its date picker, thin over THistoryViewModel.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "chat/history_view_model.h"
#include "platform/clock.h"

class QCalendarWidget;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextBrowser;

// The borderless month calendar that slides out at the viewer's right edge.
class TKalendarek : public QWidget {
    Q_OBJECT
public:
    explicit TKalendarek(QWidget* parent = nullptr);
    QCalendarWidget* MonthCalendar1 = nullptr;
    std::function<void(const QDate&)> OnPick;
    void MonthCalendar1Click(const QDate& Date);
};

class THistorie : public QWidget {
    Q_OBJECT
public:
    explicit THistorie(QWidget* parent = nullptr);
    ~THistorie() override;

    // Loads the contact's history; true when it has at least one message.
    bool Nastaveni(const QString& Contact, const QString& Login, const QString& FileName,
                   const std::string& Key);
    void Zobrazeni();    // refills the list
    void Vyber();        // shows the selected messages
    void Vyhledavani();  // searches for the text of sEdit3
    void Kopirovani();   // copies the text view
    // Deletes the history file; false (and an error shown) when it could not be rewritten.
    bool Mazani();
    void sBitBtn3Click();  // asks, then Mazani
    void DayClick(THistoryDay Day);
    void Timer1Timer();

    THistoryViewModel Model;
    TKalendarek* Calendar = nullptr;

    QCheckBox* sCheckBox1 = nullptr;  // incoming
    QCheckBox* sCheckBox2 = nullptr;  // outgoing
    QCheckBox* sRadioButton1 = nullptr;
    QCheckBox* sRadioButton2 = nullptr;
    QCheckBox* sRadioButton3 = nullptr;
    QCheckBox* sRadioButton4 = nullptr;
    QCheckBox* sCheckBox3 = nullptr;  // multi view
    QListWidget* ListBox1 = nullptr;
    QTextBrowser* memo1 = nullptr;
    QLineEdit* sEdit3 = nullptr;
    QPushButton* sBitBtn1 = nullptr;  // find
    QPushButton* sBitBtn2 = nullptr;  // copy
    QPushButton* sBitBtn3 = nullptr;  // clear
    QPushButton* sBitBtn4 = nullptr;  // close
    QLabel* sLabel1 = nullptr;        // total
    QLabel* sLabel2 = nullptr;        // day count
    std::unique_ptr<TTimer> Timer1;

    // The day the filters count from; the clock's today by default (tests set it).
    std::function<TDateTime()> Today;

    void Retranslate();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void PlaceCalendar();
    // The picker's place beside the viewer, inside the screen.
    QPoint CalendarSpot() const;
    QCheckBox* DayBox(THistoryDay Day) const;
};

// The viewer, created on first use; lives until the program ends.
THistorie* HistoryViewer();

// The chat window's history button: loads the contact's history from FileName and shows
// the viewer, or the information sNoHistory when there is none.
void OpenHistoryViewer(const QString& Login, const QString& FileName);

// Message text as HTML for the text view: escaped, with web links clickable.
QString HistoryTextHtml(const QString& Text);
