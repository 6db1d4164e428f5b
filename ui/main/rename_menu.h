// The contact menu's "Přejmenovat" and "Zařadit do skupiny" entries.
#pragma once

class TForm1;

void OpenRenameWindow(TForm1& f);
void OpenGroupWindow(TForm1& f);
