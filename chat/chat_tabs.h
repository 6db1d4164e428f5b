// The bookkeeping of the tabbed chat container without widgets: which pool window each page
// shows (its Tag, in page order), the TabIndex of every window kept in step with the pages,
// the captions, the tab pictures and the fills of the tabs.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "chat/chat_pool.h"

constexpr int ChatTabLimit = 20;  // one page per pool window

// Tab fills (0x00BBGGRR).
constexpr uint32_t ChatTabCurrentFill = 0x00A6FFD2;  // the current tab
constexpr uint32_t ChatTabIdleFill = 0x00F0F0F0;     // the other tabs
constexpr uint32_t ChatTabUnseenFill = 0x0000FFFF;   // a tab with an unseen message

// Tab pictures.
constexpr int ChatTabImageOnline = 0;
constexpr int ChatTabImageOffline = 1;
constexpr int ChatTabImageJabberOnline = 4;
constexpr int ChatTabImageJabberOffline = 5;
constexpr int ChatTabImageRoom = 8;

// The caption of window W's page: CaptionText, or the login when that is empty.
QString ChatTabCaption(const TChatWinState& W);
// The container's caption for the page whose Tag is Tag: "Vantok rozhovor: " / "Vantok chat: "
// and the window's caption; "Vantok chat" for a Tag outside 1..20. A null string for another
// language (the caption is left as it is).
QString ChatContainerCaption(const TChatPool& Pool, int Tag, int Language);

// Window n's page among Tags: its TabIndex is a valid page index and that page has n as Tag.
bool ChatTabShows(const TChatPool& Pool, const std::vector<int>& Tags, int n);

// Page k (of Tags) goes: the window's TabIndex becomes -1 with tabs on, else 255, every
// TabIndex above k and below 255 is lowered by one and k leaves Tags. Returns the Tag of the
// page, 0 when k is outside the pages.
int RemoveChatTab(TChatPool& Pool, std::vector<int>& Tags, int k, int NewTabIndex);
// After the pages moved (a drag): every window on a page takes its page's index.
void RenumberChatTabs(TChatPool& Pool, const std::vector<int>& Tags);
// Every window that is not shown on its own loses its page: -1 with tabs on, else 255.
// Returns the windows whose panel goes back into the window.
std::vector<int> UndockAllChatTabs(TChatPool& Pool, bool ChatTabs);

// The picture of window W's tab; Preset is the value the tab control proposes.
int ChatTabImage(const TChatWinState& W, int Preset);

// The question before rooms are left by closing: sLeaveRoomQuery, the names in double
// quotes, a full stop, CR, sContinue and "?".
QString LeaveRoomQuestion(const QString& Names);
// The name a leave question gives a room: its own, else the window's caption.
QString RoomQuestionName(const TChatWinState& W);
// A room window whose closing asks first: more than one member, signed in, and none of the
// closing, mode-switch and session-end flags set.
bool ClosingAsksToLeaveRoom(const TChatWinState& W, bool SignedIn, bool Quiet);
