// Rules of the chat window's layout and toolbar that need no widgets: the splitter between
// the view and the input panel, and the add-contact frame of the unknown-user button.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

constexpr int ChatViewMinHeight = 90;      // the view never gets lower
constexpr int ChatInputMinHeight = 50;     // nor the input box
constexpr int ChatPanelMinHeight = 106;    // nor the input panel
constexpr int ChatPanelTopReserve = 131;   // the panel stays this much below the window height
constexpr int ChatPanelDefaultHeight = 133;  // a double click on the picture

// The input panel height after a drag of the splitter wants Wanted (Current now). View and
// InputBox are the view's and the input box's heights now, Window the window's height. A
// move that would grow a panel already at its top limit is ignored (Current); a shrink stops
// where the input box keeps 50 pixels, a growth where the view keeps 90.
int SplitterPanelHeight(int Current, int Wanted, int Window, int View, int InputBox);
// The panel height after the window was resized so that the view is View pixels high.
int PanelAfterResize(int Current, int View);

// mcAddContact from the unknown-user button: code, own session id, the partner's login.
std::vector<uint8_t> BuildAddContactFrame(uint8_t OwnId, std::string_view Login);
