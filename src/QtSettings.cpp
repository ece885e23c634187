/*
 * Builds a dialog of fixed size with a live cloud view in a titled frame above an OK button that
 * only closes it. The dialog is the parent of what it holds and deletes it.
 */
#include "QtSettings.h"

#include "QtCloud.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>

QtSettings::QtSettings(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setWindowTitle(tr("Settings"));
    auto *groupBox = new QGroupBox(
        QLatin1Char(' ') + QCoreApplication::applicationName() + QLatin1Char(' '), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    cloudView = new QtCloud(this);
    cloudView->setObjectName(QStringLiteral("cloudView"));
    auto *groupLayout = new QGridLayout(groupBox);
    groupLayout->addWidget(cloudView);

    auto *buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
    QPushButton *okButton = buttonBox->addButton(QDialogButtonBox::Ok);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton));
    connect(okButton, &QAbstractButton::clicked, this, &QWidget::close);

    auto *layout = new QGridLayout(this);
    layout->addWidget(groupBox);
    layout->addWidget(buttonBox);
    // The size is frozen only after the layouts are filled, as it comes from their hints: at 96
    // dpi the cloud view asks for 288 by 192 pixels.
    adjustSize();
    setFixedSize(size());
}
