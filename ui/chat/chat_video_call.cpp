/*
 * Adds a video call entry to a chat window's services menu and, when it is chosen, hands the
 * window's partner to the call code.
 */
#include "ui/chat/chat_video_call.h"

#include <QAction>
#include <QMenu>

#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "lang/languages.h"
#include "session/contacts/contact_record.h"
#include "ui/main/call_handlers.h"

QAction* AddVideoCallItem(TForm2& w) {
    QAction* item = w.PopupMenu1->addAction(QString());
    item->setObjectName(QStringLiteral("Videohovor1"));
    QObject::connect(item, &QAction::triggered, &w, [&w] { VideoCallFromChat(w); });
    auto retranslate = [item] { item->setText(LangText("Videohovor", "Videocall")); };
    retranslate();
    RegisterLanguageWindow(item, retranslate);
    return item;
}

void VideoCallFromChat(const TForm2& w) {
    // The partner is looked up at click time; nullptr is passed on when there is none.
    StartVideoCall(TVideoCallSource::ChatWindow, PartnerContact(w));
}
