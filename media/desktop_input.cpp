/*
 * Replays one viewer command on the sharer's machine through a TInputSink, as a pointer move with
 * an optional button change or as a complete key stroke.
 */
#include "media/desktop_input.h"

#include <algorithm>

namespace sd {

namespace {

constexpr uint16_t vkShift = 0x10, vkCtrl = 0x11, vkAlt = 0x12;

}  // namespace

void ApplyInput(const TInput& in, TInputSink& sink, int screenW, int screenH) {
    if (in.Command == icMouse) {
        if (screenW <= 0 || screenH <= 0)
            return;
        // The move comes before the button so that the click lands at the new place; with screenW
        // 1920 an X of 2000 becomes 1919.
        sink.MoveTo(std::clamp(in.X, 0, screenW - 1), std::clamp(in.Y, 0, screenH - 1));
        if (in.Action != maDown && in.Action != maUp)
            return;
        const bool down = in.Action == maDown;
        if (in.Button == mbLeft)
            sink.Button(TMouseButton::Left, down);
        else if (in.Button == mbRight)
            sink.Button(TMouseButton::Right, down);
        // Middle and "none": the move only.
        return;
    }
    if (in.Command != icKey || in.VirtualKey == 0)
        return;
    const std::pair<uint8_t, uint16_t> modifiers[] = {
        {kmShift, vkShift}, {kmCtrl, vkCtrl}, {kmAlt, vkAlt}};
    // Bits outside this table, such as kmWin, press nothing.
    for (const auto& [bit, vk] : modifiers)
        if (in.Modifiers & bit)
            sink.Key(vk, true);
    sink.Key(in.VirtualKey, true);
    sink.Key(in.VirtualKey, false);
    for (const auto& [bit, vk] : modifiers)
        if (in.Modifiers & bit)
            sink.Key(vk, false);
}

}  // namespace sd
