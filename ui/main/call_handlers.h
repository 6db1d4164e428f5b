// The main window's voice calls: the call controller behind the call frames, the contact
// menu's call item and the call window.
#pragma once

class TForm1;

// The contact menu's call item: calls the selected contact (or adds it to the call we host).
void CallSelectedContact(TForm1& f);
