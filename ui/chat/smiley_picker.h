// The smiley picker: 21 pictures with their codes; a click inserts the code into the input
// box of the chat window that opened it.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;

// Top left corner for a picker of size Picker opened at the mouse position on a screen of
// size Screen: kept inside the width, and 30 pixels above the bottom limit.
QPoint SmileyPickerPos(const QPoint& Mouse, const QSize& Picker, const QSize& Screen);

class TForm7 : public QWidget {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    int ChatWinNo = 0;  // 1..20: the chat window that opened the picker
    int CaretPos = 0;
    QString InputText;

    // The input box (a QPlainTextEdit or QTextEdit) of chat window No; set by the owner of
    // the chat windows.
    std::function<QWidget*(int No)> InputBoxOf;

    // Shows the picker for chat window No (1..20) at the mouse position; nothing for 0.
    void OpenFor(int No, const QPoint& Mouse);
    // Inserts Code at the caret of the target input box (a selection stays and the code goes
    // before it), closes the picker and puts the caret behind the code.
    void InsertSmiley(const QString& Code);
    // A click on picture Entry (1..21).
    void ImageClick(int Entry);

    std::array<QLabel*, 21> Images{};  // Image1..Image21
    std::array<QLabel*, 21> Labels{};  // sLabel1..sLabel21
    QLineEdit* Edit1 = nullptr;        // hidden, unused

signals:
    // After InsertSmiley put Code into chat window No's input box.
    void SmileyInserted(int No, const QString& Code);

protected:
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

extern TForm7* Form7;
