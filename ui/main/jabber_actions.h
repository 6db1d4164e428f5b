// The main window's side of the Jabber transport: the main menu entry (import or
// deactivation), the agent entry of the contact menu, and the transport messages.
#pragma once

#include "ui/main/contact_actions.h"

class TForm1;

// The main menu entry "Jabber transport".
void JabberTransportMenuClick(TForm1& f);
// The agent entry for a contact (ContactList index): switches the agent on or off.
void JabberAgentClick(int contact, const TContactActionHost& host);
