/*
 * Passes each key press, mouse press and mouse move to the cloud view first, then quits the event
 * loop.
 */
#include "QtMain.h"

#include <QCoreApplication>
#include <QCursor>

namespace {
constexpr int toleratedMouseMoves = 11;
}

QtMain::QtMain(QWidget *parent) : QtCloud(parent)
{
    setCursor(QCursor(Qt::BlankCursor));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

void QtMain::mousePressEvent(QMouseEvent *event)
{
    QtCloud::mousePressEvent(event);
    QCoreApplication::quit();
}

void QtMain::mouseMoveEvent(QMouseEvent *event)
{
    QtCloud::mouseMoveEvent(event);
    // Compares the count before this move: the eleventh sees 10 and passes, the twelfth sees 11.
    if (mouseMoveCount++ >= toleratedMouseMoves)
        QCoreApplication::quit();
}

void QtMain::keyPressEvent(QKeyEvent *event)
{
    QtCloud::keyPressEvent(event);
    QCoreApplication::quit();
}
