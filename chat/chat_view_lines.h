// The informational lines that a chat window writes itself (style 8).
#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include "chat/chat_view_items.h"

// Break, the day-separator picture (status list, picture 2) on a new line, " " and the
// short date, then an empty line.
TChatItems DateLineItems(const QDate& Date);
QString ChimeReceivedLineText(const QString& Prefix);
QString ChimeSentLineText(const QString& Prefix);
// Time is shown in the long time format.
QString RoomDeletedLineText(const QTime& Time);
QString MemberJoinedLineText(const QTime& Time, const QString& Login);
QString MemberLeftLineText(const QTime& Time, const QString& Login);
// One informational line: Text in style 8 on a new line.
TChatItem InfoLineItem(const QString& Text);
