#include "SaverInput.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

namespace {
constexpr int toleratedMouseMoves = 11;
}

SaverInput::SaverInput(QWidget *window) : QObject(window)
{
    window->setCursor(QCursor(Qt::BlankCursor));
    window->setFocusPolicy(Qt::StrongFocus);
    window->setMouseTracking(true);
    window->installEventFilter(this);
}

bool SaverInput::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
        QCoreApplication::quit();
        break;
    case QEvent::MouseMove:
        if (mouseMoveCount++ >= toleratedMouseMoves)
            QCoreApplication::quit();
        break;
    default:
        break;
    }
    // The window handles every event as before: the saver only listens.
    return QObject::eventFilter(watched, event);
}
