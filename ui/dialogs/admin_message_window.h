// The administrator message window TForm12: the operator's notice with its receipt time. A
// notice that came before the channel was encrypted is marked as unverified.
#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TForm12 : public QWidget {
    Q_OBJECT
public:
    explicit TForm12(QWidget* parent = nullptr);

    // Shows the text; encrypted: brought to the front, otherwise shown again without
    // activating it.
    void ShowNotice(const QString& text, const QString& receivedAt, bool encrypted);
    void Retranslate();

    QPlainTextEdit* Memo1 = nullptr;
    QLabel* sLabel1 = nullptr;
    QLabel* sLabel2 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    bool Unverified = false;
};

extern TForm12* Form12;

// The notice text of an mcAdminMessage payload (every byte after the code, 8-bit text).
QString AdminMessageText(std::span<const uint8_t> payload);
// The dispatcher's mcAdminMessage in either phase.
void HandleAdminMessage(std::span<const uint8_t> payload, bool encrypted);
