#include "SettingsEnd.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>

SettingsEnd::SettingsEnd(QDialog *dialog) : QObject(dialog)
{
    dialog->installEventFilter(this);
}

bool SettingsEnd::eventFilter(QObject *watched, QEvent *event)
{
    // The dialog's own answer to these would hide it first: Escape rejects it, and a close
    // (the OK button's, or another program's) hides it once accepted.
    const bool cancelKey = event->type() == QEvent::KeyPress &&
                           static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel);
    if (cancelKey || event->type() == QEvent::Close) {
        QCoreApplication::quit();
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
