// The sharer's side of an input command: a mouse command moves the pointer and presses or
// releases a button there, a key command presses the modifiers it names around the key and
// always releases them again.
#pragma once

#include "media/desktop_packets.h"
#include "platform/screen_control.h"

namespace sd {

// x and y of a mouse command are pixels of the sharer's picture, which starts at the
// screen's origin; they are kept on the screen.
void ApplyInput(const TInput& in, TInputSink& sink, int screenW, int screenH);

}  // namespace sd
