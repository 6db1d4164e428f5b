/*
 * Computes panel heights and the add-contact frame from the arguments alone, with no widgets or
 * stored state.
 */
#include "chat/chat_window_layout.h"

#include <algorithm>

#include "session/wire/message_codes.h"

// Current 150, Wanted 300, Window 500 and View 200 give 260: the view can spare 110 pixels, and
// the top limit is 369.
int SplitterPanelHeight(int Current, int Wanted, int Window, int View, int InputBox) {
    const int top = Window - ChatPanelTopReserve;
    if (Wanted > Current) {
        if (Current >= top) {
            return Current;
        }
        // The view keeps its 90 pixels.
        Wanted = std::min(Wanted, Current + std::max(0, View - ChatViewMinHeight));
        Wanted = std::min(Wanted, top);
    } else if (Wanted < Current) {
        // The input box keeps its 50 pixels.
        Wanted = std::max(Wanted, Current - std::max(0, InputBox - ChatInputMinHeight));
    }
    // The minimum wins over the top limit in a low window: height 200 gives a limit of 69, yet the
    // panel gets 106.
    return std::max(ChatPanelMinHeight, std::min(Wanted, std::max(ChatPanelMinHeight, top)));
}

int PanelAfterResize(int Current, int View) {
    if (View >= ChatViewMinHeight) {
        return Current;
    }
    // The panel gives up what the view lacks: View 70 and Current 150 give 130.
    return std::max(ChatPanelMinHeight, Current - (ChatViewMinHeight - View));
}

std::vector<uint8_t> BuildAddContactFrame(uint8_t OwnId, std::string_view Login) {
    std::vector<uint8_t> F(Login.size() + 2);
    F[0] = mcAddContact;
    F[1] = OwnId;
    std::copy(Login.begin(), Login.end(), F.begin() + 2);
    return F;
}
