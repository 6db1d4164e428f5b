/*
 * Adds a desktop-sharing item to a chat window's popup menu; choosing it looks up the window's
 * contact in the global list and passes the entry, or null, to ShareDesktopWith.
 */
#include "chat/chat_desktop_share.h"

#include <QAction>
#include <QMenu>

#include "chat/chat_window.h"
#include "lang/languages.h"
#include "session/contacts/contact_record.h"
#include "ui/main/desktop_handlers.h"

QAction* AddShareDesktopItem(TForm2& w) {
    QAction* item = w.PopupMenu1->addAction(QString());
    item->setObjectName(QStringLiteral("Sdletplochu1"));
    QObject::connect(item, &QAction::triggered, &w, [&w] { ShareDesktopFromChat(w); });
    auto retranslate = [item] { item->setText(LangText("Sdílení plochy", "Shared desktop")); };
    retranslate();
    RegisterLanguageWindow(item, retranslate);
    return item;
}

void ShareDesktopFromChat(const TForm2& w) {
    const int id = w.State().ContactId;
    const Tklient* found = nullptr;
    if (id > 0) {
        // Contacts start at index 1; the second bound guards against a ContactCount larger than
        // the vector.
        for (int i = 1; i <= ContactCount && i < int(ContactList.size()); ++i) {
            if (ContactList[size_t(i)].Id == id) {
                found = &ContactList[size_t(i)];
                break;
            }
        }
    }
    ShareDesktopWith(TDesktopOfferSource::ChatWindow, found);
}
