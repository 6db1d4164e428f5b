/*
 * Adds the desktop sharing item to a chat window's popup menu and, when it is chosen, offers the
 * desktop to that window's contact.
 */
#include "ui/chat/chat_desktop_share.h"

#include <QAction>
#include <QMenu>

#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "lang/languages.h"
#include "session/contacts/contact_record.h"
#include "ui/main/desktop_handlers.h"

QAction* AddShareDesktopItem(TForm2& w) {
    QAction* item = w.PopupMenu1->addAction(QString());
    item->setObjectName(QStringLiteral("Sdletplochu1"));
    // The window is the context object, so the connection ends with it and the reference cannot
    // dangle.
    QObject::connect(item, &QAction::triggered, &w, [&w] { ShareDesktopFromChat(w); });
    auto retranslate = [item] { item->setText(LangText("Sdílení plochy", "Shared desktop")); };
    retranslate();
    RegisterLanguageWindow(item, retranslate);
    return item;
}

void ShareDesktopFromChat(const TForm2& w) {
    ShareDesktopWith(TDesktopOfferSource::ChatWindow, PartnerContact(w));
}
