// The screen and the input devices that a shared desktop uses: capture of the whole X11
// screen and input injection through the XTest extension, each over a connection of our own.
// Under Wayland, or without an X11 display, neither exists and Unavailable() says why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A captured picture: RGB, three bytes a pixel, rows from the top.
struct TRgbPicture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;  // Width * Height * 3
};

class TScreenSource {
public:
    virtual ~TScreenSource() = default;
    // The screen's size in pixels.
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    // Copies the screen into the picture's top-left corner; the rest of the picture is left as
    // it is. False when the screen could not be read.
    virtual bool Capture(TRgbPicture& into) = 0;
};

// Mouse buttons and the keys that the injector knows by their Windows virtual-key codes.
enum class TMouseButton { Left, Right, Middle };

class TInputSink {
public:
    virtual ~TInputSink() = default;
    virtual void MoveTo(int x, int y) = 0;                   // screen pixels
    virtual void Button(TMouseButton button, bool down) = 0;  // at the pointer
    virtual void Key(uint16_t virtualKey, bool down) = 0;
};

// Why sharing cannot run here ("" when it can): no X11 display, or a Wayland session.
std::string ScreenControlUnavailable();
// The X11 screen and XTest injector, or nullptr where they do not exist.
std::unique_ptr<TScreenSource> OpenX11Screen();
std::unique_ptr<TInputSink> OpenX11Input();

// The X keysym of a Windows virtual-key code (0 when none is known).
unsigned long KeysymOfVirtualKey(uint16_t vk);
