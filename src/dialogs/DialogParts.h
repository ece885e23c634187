#pragma once

#include <functional>

class QDialog;
class QDialogButtonBox;
class QGroupBox;

// What the settings and About dialogs are built from alike.
namespace DialogParts {

// The group box that frames a dialog's content, titled with the application's name.
QGroupBox *newNamedGroupBox(QDialog *dialog);

// A button box holding the OK button, with its icon, which closes the dialog once accept,
// where given, has taken what the dialog holds (true) or said why it cannot (false).
QDialogButtonBox *newOkButtonBox(QDialog *dialog, std::function<bool()> accept = {});

} // namespace DialogParts
