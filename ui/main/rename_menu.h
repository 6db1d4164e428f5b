// The contact menu's "Přejmenovat" and "Zařadit do skupiny" entries.
#pragma once

class TForm1;

void OpenRenameWindow(TForm1& f);
void OpenGroupWindow(TForm1& f);
// "O uživateli": the contact information popup of the selected contact.
void OpenContactInfo(TForm1& f);
