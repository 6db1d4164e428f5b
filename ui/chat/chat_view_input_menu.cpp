/*
 * Shares one font, text colour and background among the input boxes given this menu. Attaching a
 * box enters it in a list, applies the current look and builds its menu. The look entries write
 * the global InputBoxStyle or InputBoxColor first and then re-apply both to the listed boxes,
 * while copy and paste touch only the menu's own box.
 */
#include "ui/chat/chat_view_input_menu.h"

#include "lang/languages.h"

#include <QAction>
#include <QColorDialog>
#include <QFontDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>

#include <algorithm>
#include <vector>

#include "chat/chat_view_styles.h"
#include "lang/languages.h"

namespace {

// The guarded pointers turn null when a box is destroyed, and each call drops the null ones first,
// so a closing window needs no call to leave the list.
std::vector<QPointer<QPlainTextEdit>>& Boxes() {
    static std::vector<QPointer<QPlainTextEdit>> boxes;
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [](const QPointer<QPlainTextEdit>& b) { return b.isNull(); }),
                boxes.end());
    return boxes;
}

// Serves both the boxes and the font dialog's starting choice, so the dialog opens on the font in
// use.
QFont StyleFont(const TChatMod& Mod) {
    const TChatTextStyle s = ChatModToStyle(Mod);
    QFont f(s.FontName, s.Size, s.Bold ? QFont::Bold : QFont::Normal, s.Italic);
    f.setUnderline(s.Underline);
    return f;
}

}  // namespace

void ApplyInputBoxLook(QPlainTextEdit* Box) {
    if (!Box) {
        return;
    }
    Box->setFont(StyleFont(InputBoxStyle));
    // Changes a copy of the box's palette, so colour roles other than these two stay as they were.
    QPalette pal = Box->palette();
    pal.setColor(QPalette::Base, ChatColor(InputBoxColor));
    pal.setColor(QPalette::Text, ChatColor(InputBoxStyle.Color));
    Box->setPalette(pal);
}

void ApplyInputBoxStyle(const TChatMod& Style) {
    InputBoxStyle = Style;
    for (auto& b : Boxes()) {
        ApplyInputBoxLook(b);
    }
}

void ApplyInputBoxColor(int BGR) {
    InputBoxColor = BGR;
    for (auto& b : Boxes()) {
        ApplyInputBoxLook(b);
    }
}

void RestoreInputBoxDefaults() {
    // Set before the colour call, which re-applies style and colour together; the other way round
    // the boxes would keep the old font.
    InputBoxStyle = TChatMod{QStringLiteral("Arial"), 0x000000, 0, 10};
    ApplyInputBoxColor(0xFFFFFF);
}

QMenu* AttachInputBoxMenu(QPlainTextEdit* Box) {
    Boxes().push_back(Box);
    ApplyInputBoxLook(Box);
    QMenu* menu = new QMenu(Box);
    menu->setObjectName(QStringLiteral("memopopup"));
    QAction* font = menu->addAction(QString());
    QAction* color = menu->addAction(QString());
    QAction* defaults = menu->addAction(QString());
    menu->addSeparator();
    QAction* copy = menu->addAction(QString());
    QAction* paste = menu->addAction(QString());
    // The English texts of this menu are our own twins of the Czech ones.
    const auto retranslate = [=] {
        font->setText(LangText("Volba fontu", "Choose font"));
        color->setText(LangText("Barva pozadí", "Background colour"));
        defaults->setText(LangText("* Zpět výchozí *", "* Default *"));
        copy->setText(LangText("Kopírovat", "Copy"));
        paste->setText(LangText("Vložit", "Paste"));
    };
    // The entries are created without text, so this first call fills them.
    retranslate();
    RegisterLanguageWindow(menu, retranslate);
    // Box is also the context object: the connection ends with it, and the captured pointer is not
    // used afterwards.
    QObject::connect(font, &QAction::triggered, Box, [Box] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, StyleFont(InputBoxStyle), Box);
        if (ok) {
            TChatTextStyle s = ChatModToStyle(InputBoxStyle);
            s.FontName = f.family();
            // A font sized in pixels reports a point size of -1; the previous size is kept then.
            s.Size = f.pointSize() > 0 ? f.pointSize() : s.Size;
            s.Bold = f.bold();
            s.Italic = f.italic();
            s.Underline = f.underline();
            ApplyInputBoxStyle(StyleToChatMod(s));
        }
    });
    QObject::connect(color, &QAction::triggered, Box, [Box] {
        const QColor c = QColorDialog::getColor(ChatColor(InputBoxColor), Box);
        if (c.isValid()) {
            // Red goes into the low byte: red 255, green 128, blue 0 gives 0x0080FF.
            ApplyInputBoxColor(c.red() | (c.green() << 8) | (c.blue() << 16));
        }
    });
    QObject::connect(defaults, &QAction::triggered, Box, [] { RestoreInputBoxDefaults(); });
    QObject::connect(copy, &QAction::triggered, Box, [Box] { Box->copy(); });
    QObject::connect(paste, &QAction::triggered, Box, [Box] { Box->paste(); });
    // With this policy Qt emits the signal below instead of opening the box's standard menu.
    Box->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(Box, &QWidget::customContextMenuRequested, Box,
                     [Box, menu, copy](const QPoint& Pos) {
                         copy->setEnabled(Box->textCursor().hasSelection());
                         menu->exec(Box->mapToGlobal(Pos));
                     });
    return menu;
}
