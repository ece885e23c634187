#pragma once

#include <QObject>

class QDialog;

// How a run that shows the settings dialog ends: closing the dialog (OK, Enter, Escape,
// or a close asked for by another program) ends the application at once, with exit code 0,
// before the dialog hides its window: hiding first gains nothing, as the window goes with
// the process, and a hidden dialog would only wait for the application to notice that its
// last window has closed.
class SettingsEnd : public QObject {
    Q_OBJECT

public:
    // Watches the dialog; the dialog owns this object.
    explicit SettingsEnd(QDialog *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
