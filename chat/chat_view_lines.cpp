/*
 * Builds the texts and view items of the notices a chat window writes by itself. Dates and times
 * go through ChatDateText and ChatTimeText, so they follow the user's format settings. Nothing
 * here touches a view: callers get strings or items and add them themselves.
 */
#include "chat/chat_view_lines.h"

#include "chat/chat_view_styles.h"
#include "lang/ui_texts.h"
#include "settings/settings_globals.h"

TChatItems DateLineItems(const QDate& Date) {
    return {
        TChatItem::MakeBreak(),
        TChatItem::MakePicture(TImageList::Status16, 2, true),
        TChatItem::MakeText(csInfoLine, QStringLiteral(" ") + ChatDateText(Date), false),
        TChatItem::MakeText(csInfoLine, QStringLiteral(" "), true),
    };
}

QString ChimeReceivedLineText(const QString& Prefix) {
    return Prefix + QStringLiteral(" ") + sChatChimeReceived;
}

QString ChimeSentLineText(const QString& Prefix) {
    return Prefix + QStringLiteral(" ") + sChatChimeSent;
}

QString RoomDeletedLineText(const QTime& Time) {
    return ChatTimeText(Time) + QStringLiteral(" ") + sRoomDeleted;
}

namespace {

// Both phrases bring their own leading space. In English, login bob at 9:05:07 gives: 9:05:07 User
// "bob" has joined the room. The phrases are decoded as UTF-8 because the Czech ones hold accented
// letters.
QString MemberLine(const QTime& Time, const QString& Login, const char* Czech,
                   const char* English) {
    // Index 0 means Czech; any other value falls back to English.
    const bool cz = LanguageIndex == 0;
    return ChatTimeText(Time) + (cz ? QString::fromUtf8(" Uživatel ") : QStringLiteral(" User ")) +
           QLatin1Char('"') + Login + QLatin1Char('"') + QString::fromUtf8(cz ? Czech : English);
}

}  // namespace

QString MemberJoinedLineText(const QTime& Time, const QString& Login) {
    return MemberLine(Time, Login, " vstoupil do místnosti", " has joined the room");
}

QString MemberLeftLineText(const QTime& Time, const QString& Login) {
    return MemberLine(Time, Login, " odešel z místnosti", " has left the room");
}

TChatItem InfoLineItem(const QString& Text) {
    return TChatItem::MakeText(csInfoLine, Text, true);
}
