#pragma once
// Mouse gestures for widget tests. QTest's mouseMove carries no button state on Qt 5, so a drag is sent
// as real events: a press, moves with the button held, and a release.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QtTest/QtTest>

namespace aerochron::test
{
inline void MoveHeld(QWidget* widget, QPoint to, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, button, modifiers);
    QApplication::sendEvent(widget, &move);
}

// Press at `from`, move in `steps` even steps to `to` with the button held, release at `to`.
inline void Drag(QWidget* widget, QPoint from, QPoint to, int steps = 4, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mousePress(widget, Qt::LeftButton, modifiers, from);
    for (int i = 1; i <= steps; ++i)
        MoveHeld(widget, from + (to - from) * i / steps, Qt::LeftButton, modifiers);
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers, to);
}
} // namespace aerochron::test
