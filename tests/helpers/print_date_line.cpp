// Prints the settings dialog's date line for a compile-date text and a "today"
// (yyyy-MM-dd) under the locale that this process's environment names; with
// --translated, through the marking translation. The locale of a process is fixed
// when it starts, so tests run this with the environment they want.
#include "MarkingTranslator.h"
#include "QtSettings.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: print_date_line COMPILE-DATE TODAY [--translated]\n");
        return 2;
    }
    MarkingTranslator translator;
    if (arguments.contains(QStringLiteral("--translated")))
        QCoreApplication::installTranslator(&translator);
    const QString line = QtSettings::buildDateText(QtSettings::parseCompileDate(arguments.at(1)),
                                                   QDate::fromString(arguments.at(2), Qt::ISODate));
    std::fputs(line.toUtf8().constData(), stdout);
    return 0;
}
