// The three built-in help texts in the help mark-up (Czech in both languages), looked up by
// their resource names: vantokhelp_mainmenu, vantokhelp_infoconn, vantokhelp_call.
#pragma once

#include <QString>

// The resource of a help topic (0 main menu, 1 connection information, 2 call); empty for
// any other topic.
QString HelpTopicResource(int Topic);
// The text of a resource, the name compared without regard to case, with CR LF line ends;
// false when there is no such resource.
bool HelpResourceText(const QString& Name, QString& Text);
