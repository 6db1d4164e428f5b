// The frame handlers of the windows' features. Each feature registers its codes with the
// session at the main window's creation; each handler reads the frame in the session's
// RecvBuffer through the bounds-checked reader.
#pragma once

class TForm1;
class TSessionClient;

void HandleContactListMessage(TForm1& f);    // mcContactList, mcContactListEx
void HandlePresenceMessage(TForm1& f);       // mcContactInfo, mcPresence
void HandleNatInfo(TForm1& f);               // mcNatInfo
void HandleChatMessage(TForm1& f);           // chat, delivery, chime, typing, stored, Jabber
void HandleEmailResult(TForm1& f);           // mcEmailResult
void HandleContactSearchMessage(TForm1& f);  // search, adding, authorization

// The chat codes (chat/chat_handlers.cpp).
void RegisterChatHandlers(TSessionClient& session, TForm1& f);
// The contact list, presence, avatars, NAT information and e-mail results
// (ui/main/contact_handlers.cpp).
void RegisterContactHandlers(TSessionClient& session, TForm1& f);
// Search, adding and authorization (ui/dialogs/contact_search_handlers.cpp).
void RegisterContactSearchHandlers(TSessionClient& session, TForm1& f);
// The Jabber transport's messages (ui/main/jabber_actions.cpp).
void RegisterJabberHandlers(TSessionClient& session, TForm1& f);
// The games' messages (games/game_handlers.cpp).
void RegisterGameHandlers(TSessionClient& session);
// The own account's answers, the own avatar and the administrator's notices
// (ui/main/account_handlers.cpp).
void RegisterAccountHandlers(TSessionClient& session);
// The update download through the session (ui/dialogs/update_window.cpp).
void RegisterUpdateHandlers(TSessionClient& session, TForm1& f);
// Discussion rooms and the private-network replies (chat/room_handlers.cpp).
void RegisterRoomHandlers(TSessionClient& session, TForm1& f);
// The file-transfer messages (ui/main/file_transfers_ui.cpp).
void RegisterFileTransferHandlers(TSessionClient& session, TForm1& f);
// The shared-desktop messages (ui/main/desktop_handlers.cpp).
void RegisterDesktopHandlers(TSessionClient& session, TForm1& f);
// The voice-call and video-call messages (ui/main/call_handlers.cpp).
void RegisterCallHandlers(TSessionClient& session, TForm1& f);
