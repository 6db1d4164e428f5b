// The shared-desktop window as the user drives it: keys with their modifiers, keys that are
// never sent, clicks on the picture, Activate, and the two ways of closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include "tests/support/test_app.h"
#include "ui/dialogs/desktop_window.h"

namespace {

class DesktopWindow : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        Owned = std::make_unique<TForm13>();
        W().OnInput = [this](const sd::TInput& in) { Inputs.push_back(in); };
        W().OnClosed = [this] { ++Closed; };
        W().OnActivate = [this] { ++Activated; };
    }
    void Key(int key, bool down) {
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(&W(), &e);
    }
    std::unique_ptr<TForm13> Owned;
    TForm13& W() { return *Owned; }
    std::vector<sd::TInput> Inputs;
    int Closed = 0, Activated = 0;
};

}  // namespace

TEST(DesktopWindowKeys, QtKeysToVirtualKeys) {
    struct {
        int Key;
        uint16_t Vk;
    } cases[] = {{Qt::Key_A, 'A'},        {Qt::Key_Z, 'Z'},       {Qt::Key_5, '5'},
                 {Qt::Key_F12, 0x7B},     {Qt::Key_Return, 0x0D}, {Qt::Key_Left, 0x25},
                 {Qt::Key_Delete, 0x2E},  {Qt::Key_Shift, 0},     {Qt::Key_CapsLock, 0}};
    for (auto c : cases)
        EXPECT_EQ(VirtualKeyOfQtKey(c.Key), c.Vk) << c.Key;
}

TEST_F(DesktopWindow, KeysCarryTheModifiersHeldNow) {
    W().ShowOffer("petr");
    W().PrepareViewer(208, 128);
    Key(Qt::Key_Shift, true);
    Key(Qt::Key_Shift, false);
    Key(Qt::Key_A, true);
    Key(Qt::Key_Control, true);
    Key(Qt::Key_Shift, true);
    Key(Qt::Key_B, true);
    Key(Qt::Key_CapsLock, true);
    Key(Qt::Key_Pause, true);
    ASSERT_EQ(Inputs.size(), 2u);
    EXPECT_EQ(Inputs[0].VirtualKey, 'A');
    EXPECT_EQ(Inputs[0].Modifiers, 0) << "Shift was released before A";
    EXPECT_EQ(Inputs[1].VirtualKey, 'B');
    EXPECT_EQ(Inputs[1].Modifiers, sd::kmShift | sd::kmCtrl);
    W().CloseQuietly();
}

TEST_F(DesktopWindow, ClicksOnThePictureAndClosing) {
    W().ShowOffer("petr");
    W().findChildren<QPushButton*>()[0]->click();
    EXPECT_EQ(Activated, 1);
    W().PrepareViewer(208, 128);
    QWidget* picture = nullptr;
    for (QWidget* c : W().findChildren<QWidget*>())
        if (c->size() == QSize(208, 128))
            picture = c;
    ASSERT_NE(picture, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 40), picture->mapToGlobal(QPointF(30, 40)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picture, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(31, 41), picture->mapToGlobal(QPointF(31, 41)),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(picture, &release);
    ASSERT_EQ(Inputs.size(), 2u);
    EXPECT_EQ(Inputs[0], (sd::TInput{sd::icMouse, sd::mbLeft, sd::maDown, 30, 40, 0, 0}));
    EXPECT_EQ(Inputs[1], (sd::TInput{sd::icMouse, sd::mbRight, sd::maUp, 31, 41, 0, 0}));

    W().CloseQuietly();
    EXPECT_EQ(Closed, 0) << "the session had ended already";
    W().ShowOfferSent();
    W().close();
    EXPECT_EQ(Closed, 1) << "the user's close ends the session";
}
