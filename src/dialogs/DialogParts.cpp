/*
 * Makes the frame and the OK button as children of the given dialog, which deletes them; the
 * caller still has to put them into a layout.
 */
#include "DialogParts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>

QGroupBox *DialogParts::newNamedGroupBox(QDialog *dialog)
{
    auto *groupBox = new QGroupBox(
        QLatin1Char(' ') + QCoreApplication::applicationName() + QLatin1Char(' '), dialog);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    return groupBox;
}

QDialogButtonBox *DialogParts::newOkButtonBox(QDialog *dialog, std::function<bool()> accept)
{
    auto *buttonBox = new QDialogButtonBox(Qt::Horizontal, dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->addButton(QDialogButtonBox::Ok);
    QPushButton *okButton = buttonBox->button(QDialogButtonBox::Ok);
    okButton->setObjectName(QStringLiteral("okButton"));
    // Set here, since styles differ in whether button boxes show icons of their own.
    okButton->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton));
    // An empty accept is tested first, since calling it would throw. The dialog is also the
    // connection's context, so the lambda cannot run after the dialog is destroyed.
    QObject::connect(okButton, &QAbstractButton::clicked, dialog, [dialog, accept] {
        if (!accept || accept())
            dialog->close();
    });
    return buttonBox;
}
