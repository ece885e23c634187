/*
 * Builds labels whose text is one escaped HTML link.
 */
#include "DialogLinks.h"

#include <QLabel>

QLabel *DialogLinks::newLinkLabel(const char *address, const QString &text, QWidget *parent)
{
    // One arg() call fills both places, so a %20 in the address is not taken for a place marker.
    auto *label =
        new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(QString::fromLatin1(address).toHtmlEscaped(), text.toHtmlEscaped()),
                   parent);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(true);
    return label;
}
