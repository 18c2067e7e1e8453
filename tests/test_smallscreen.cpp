// On a screen smaller than its design (scale factor 2 on 960x640 pixels, see
// smallscreen_main.cpp), the window is moved and made smaller so that the whole
// of it, frame included, lies on that screen, not across onto its neighbour.
#include <QLineEdit>
#include <QScreen>

#include "tests/windowfixture.h"

namespace melodex::test {

namespace {

TEST_F(WindowTest, OnASmallScreenTheWindowLiesWholeOnTheScreenThatHoldsItsPlace) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    const QRect small = screens[0]->availableGeometry();
    ASSERT_EQ(small, QRect(0, 0, 480, 320));
    startShown();
    const QRect frame = w->frameGeometry();
    EXPECT_TRUE(small.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(w->screen(), screens[0]);
    // Made smaller by no more than the screen asks: the designed frame (4 pixels
    // at the sides and the bottom, 23 at the top) is the most it leaves unused.
    EXPECT_GE(w->width(), 480 - 8);
    EXPECT_GE(w->height(), 320 - 27);
    // The list keeps the space between the panels.
    EXPECT_EQ(w->lb->height(), w->height() - 49 - 82);
}

} // namespace

} // namespace melodex::test
