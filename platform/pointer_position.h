// The mouse pointer's position on the screen, for the automatic away status. Where no X11
// display is reachable (no DISPLAY, or a Wayland session) the position is unknown.
#pragma once

#include <QPoint>

#include <optional>

// The pointer's position in screen coordinates, or nothing when it cannot be read.
std::optional<QPoint> GetPointerPosition();
