/*
 * Builds the whole credits dialog in its constructor: a group box with centred labels and a
 * separating line, and an OK button box below it. The size is measured and fixed last, once both
 * layouts are filled, so anything added must come before that step.
 */
#include "QtAbout.h"

#include "DialogLinks.h"
#include "DialogParts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

QtAbout::QtAbout(QWidget *parent)
    // Naming the hints keeps the toolkit from adding the close and context-help
    // buttons: OK and Escape are the ways out.
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setWindowTitle(tr("About"));
    QGroupBox *groupBox = DialogParts::newNamedGroupBox(this);

    auto *authorLabel = new QLabel(QStringLiteral("Written by Dr. Tamsel"), groupBox);
    authorLabel->setObjectName(QStringLiteral("authorLabel"));
    // font() gives a copy: only the weight changes, and the family and size stay those of the
    // label. The font has no effect until it is set back.
    QFont boldFont = authorLabel->font();
    boldFont.setWeight(QFont::Bold);
    authorLabel->setFont(boldFont);

    QLabel *thesisLabel = DialogLinks::newLinkLabel(
        DialogLinks::thesisAddress, QString::fromLatin1(DialogLinks::thesisWords), groupBox);
    thesisLabel->setObjectName(QStringLiteral("thesisLabel"));

    QLabel *shaderLabel = DialogLinks::newLinkLabel(
        DialogLinks::shaderAddress, QString::fromLatin1(DialogLinks::shaderWords), groupBox);
    shaderLabel->setObjectName(QStringLiteral("shaderLabel"));

    auto *separator = new QFrame(groupBox);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    // The quotation goes through tr() and can be translated; the author and attribution lines are
    // plain literals and read the same in every language.
    auto *quotationLabel = new QLabel(tr("\"There was a star riding through clouds one night, "
                                         "and I said to the star, 'Consume me'.\""),
                                      groupBox);
    quotationLabel->setObjectName(QStringLiteral("quotationLabel"));
    QFont italicFont = quotationLabel->font();
    italicFont.setItalic(true);
    quotationLabel->setFont(italicFont);

    auto *attributionLabel = new QLabel(QStringLiteral("(Merrowind)"), groupBox);
    attributionLabel->setObjectName(QStringLiteral("attributionLabel"));

    // The separator is missing here because a QFrame has no text alignment to set.
    for (QLabel *label : {authorLabel, thesisLabel, shaderLabel, quotationLabel, attributionLabel})
        label->setAlignment(Qt::AlignCenter);
    auto *groupLayout = new QGridLayout(groupBox);
    // The list's type is spelled out because its elements differ, QLabel and QFrame pointers, and
    // no common type would be deduced from bare braces. Without a row or column given, the grid
    // puts each widget in the next row, so the order here is the order on screen.
    for (QWidget *widget : std::initializer_list<QWidget *>{
             authorLabel, thesisLabel, shaderLabel, separator, quotationLabel, attributionLabel})
        groupLayout->addWidget(widget);

    QDialogButtonBox *buttonBox = DialogParts::newOkButtonBox(this);

    auto *layout = new QGridLayout(this);
    layout->addWidget(groupBox);
    layout->addWidget(buttonBox);
    // adjustSize() takes the size the filled layouts ask for, with the bold and italic fonts
    // already counted; fixing that size keeps the user from resizing the dialog.
    adjustSize();
    setFixedSize(size());
}

// Nothing to release by hand: the labels and the line have the group box as parent, and Qt deletes
// children with their parent.
QtAbout::~QtAbout() = default;
