// The information windows: help TForm14 with its three texts, connection information
// TForm20, about TForm4 with the change log TForm6 and the component list TForm24. Created on
// first use; they live until the program ends.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>

#include "session/connection_info.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

class TForm14 : public QWidget {
    Q_OBJECT
public:
    explicit TForm14(QWidget* parent = nullptr);
    // Shows topic 0, 1 or 2; any other topic closes the window with an error message.
    void ShowHelp(int Topic, bool FromTree);
    void TreeView1Click();

    QWidget* sPanel1 = nullptr;
    QLabel* sLabel1 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QTextEdit* RichView1 = nullptr;
    int CurrentTopic = -1;
    int Loads = 0;  // how many times a text was loaded
};

class TForm20 : public QDialog {
    Q_OBJECT
public:
    explicit TForm20(QWidget* parent = nullptr);
    ~TForm20() override;
    // The session's state as the window reads it when it shows (Form1's by default).
    std::function<TConnectionFacts()> Facts;
    void Fill();
    void Retranslate();
    void sLabel19DblClick();

    QLabel *infol1 = nullptr, *infol2 = nullptr, *infol3 = nullptr, *infol32 = nullptr,
           *infol33 = nullptr;
    QLabel *sLabel13 = nullptr, *sLabel14 = nullptr, *sLabel17 = nullptr, *sLabel19 = nullptr,
           *sLabel20 = nullptr, *sLabel21 = nullptr, *sLabel3 = nullptr, *sLabel4 = nullptr;
    QLabel* sWebLabel1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton *sBitBtn1 = nullptr, *sBitBtn2 = nullptr;
    std::vector<QLabel*> Captions;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    void Fill();
    void Retranslate();
    void sWebLabel1Click();  // change log
    void sWebLabel4Click();  // components
    void sWebLabel5Click();  // licence conditions

    QLabel *sLabel6 = nullptr, *sLabel19 = nullptr, *sLabelTagline = nullptr,
           *sLabelProtocol = nullptr;
    QPushButton *sWebLabel1 = nullptr, *sWebLabel4 = nullptr, *sWebLabel5 = nullptr,
                *sWebLabelSite = nullptr, *sWebLabelMail = nullptr, *sBitBtn1 = nullptr;
    std::vector<QLabel*> Roles;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

// The change log (TForm6) and the component list (TForm24): a memo and OK; closing or hiding
// enables the about window again.
class TAboutSubWindow : public QDialog {
    Q_OBJECT
public:
    TAboutSubWindow(const QString& caption, const QString& label, const QString& text,
                    QWidget* parent = nullptr);
    QLabel* sLabel1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;

protected:
    void hideEvent(QHideEvent* e) override;
};
using TForm6 = TAboutSubWindow;
using TForm24 = TAboutSubWindow;

extern TForm14* Form14;
extern TForm20* Form20;
extern TForm4* Form4;
extern TForm6* Form6;
extern TForm24* Form24;

// Created on first use.
void ShowHelpTopic(int Topic);
void ShowConnectionInfo();
void ShowAboutWindow();
TForm6* ChangeLogWindow();
TForm24* ComponentsWindow();

// The build's release date; the change log's and the component list's texts.
QDate ReleaseDate();
QString ChangeLogText();
QString ComponentsText();
