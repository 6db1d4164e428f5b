// The start-up picture shown while the program creates its windows.
#pragma once

#include <QWidget>

class TSplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int PictureWidth = 411;
    static constexpr int PictureHeight = 236;

    // Borderless, stay-on-top, centred on the primary screen.
    TSplashScreen();

    // Shows the window and paints it at once, before the event loop runs.
    void ShowNow();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The one splash window of this start (none when started with -nosplash or once freed).
extern TSplashScreen* SplashScreen;
