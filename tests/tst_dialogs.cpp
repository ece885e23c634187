/*
 * Drives the settings and About dialogs as real widgets: it reads their texts and layout, sends
 * keys and mouse clicks, and then looks at what was stored or opened. main prepares the
 * environment before it hands the test class to a private display. The helpers make a dialog by
 * its name, show it with the focus and end it as a user would. Two tests store choices before they
 * make the dialog, which is expected to open with them, and the idle test follows a real
 * background process and its autostart entry from one dialog to the next.
 */
#include "DialogLinks.h"
#include "IdleStart.h"
#include "IdleWatchLock.h"
#include "MarkingTranslator.h"
#include "PrivateDisplay.h"
#include "QtAbout.h"
#include "QtCloud.h"
#include "QtSettings.h"
#include "SaverSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QOpenGLWidget>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QSysInfo>
#include <QTextDocumentFragment>
#include <QThread>
#include <QUrlQuery>
#include <QtTest>
#include <memory>

namespace {

// This build's date line, worked out without the dialog's code: the test is compiled in
// the same build as the dialog, and the toolkit reads the compiler's date text here.
QString expectedDateLine()
{
    // The day the dialog's own source was compiled, which in a build that runs past
    // midnight is the day before this test's.
    const QDate built = QtSettings().buildDate();
    // The difference is positive for a build in the past: built on the 4th and run on the 5th
    // gives 1, which is "yesterday". A negative number falls through to the last form.
    const qint64 days = built.daysTo(QDate::currentDate());
    // The names of day and month come from the system locale, which main has set to C.UTF-8, so
    // they are English here.
    const QString date = QLocale::system().toString(built, QStringLiteral("dddd, d MMMM yyyy"));
    if (days == 0)
        return QStringLiteral("Built today, %1").arg(date);
    if (days == 1)
        return QStringLiteral("Built yesterday, %1").arg(date);
    return QStringLiteral("Built on %1, %2 days ago").arg(date).arg(days);
}

// The caller owns the dialog. Any name other than QtSettings gives the About dialog, so a misspelt
// name in a table shows up as wrong texts and not as a crash.
std::unique_ptr<QDialog> makeDialog(const QString &className)
{
    if (className == QLatin1String("QtSettings"))
        return std::make_unique<QtSettings>();
    return std::make_unique<QtAbout>();
}

// What a person reads on a widget; an empty object name stands for the window title.
QString shownText(const QDialog &dialog, const QString &objectName)
{
    if (objectName.isEmpty())
        return dialog.windowTitle();
    const QWidget *widget = dialog.findChild<QWidget *>(objectName);
    // A text in angle brackets is returned instead of following a null pointer, so the failing
    // comparison names the widget that was not found.
    if (!widget)
        return QStringLiteral("<no widget %1>").arg(objectName);
    // Labels with links hold markup; it is stripped to leave the words on screen. Plain labels are
    // returned as they are.
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->textFormat() == Qt::RichText
                   ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                   : label->text();
    if (const auto *groupBox = qobject_cast<const QGroupBox *>(widget))
        return groupBox->title();
    // Check boxes and push buttons both derive from QAbstractButton, so one cast serves the two.
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return QStringLiteral("<no text on %1>").arg(objectName);
}

// Catches what the desktop would be asked to open, so no browser starts.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by its name through the meta object, so "open" has to stay an invokable
    // slot with a QUrl parameter.
    UrlCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    // The handlers are registered for the whole process and point at this object, so they must go
    // before it does. Each test makes its own catcher on the stack for that reason.
    ~UrlCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    // Addresses are kept in order and repeated ones are not merged, so a link that opened twice
    // would be noticed.
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// The column and row of a widget in a grid layout, (-1, -1) when it is not there.
QPoint cellOf(QGridLayout *layout, QWidget *widget)
{
    // The result is x = column and y = row, the reverse of Qt's row-first order: QPoint(0, 2)
    // means the third row of the first column.
    const int index = layout->indexOf(widget);
    if (index < 0)
        return QPoint(-1, -1);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    layout->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return QPoint(column, row);
}

// Ends the dialog as a user does: "OK" clicks its OK button, "Escape", "Enter" or "Return"
// is pressed on the widget that has the focus.
void endWith(QDialog &dialog, const QString &action, QWidget *focus)
{
    // For "OK" the focus widget is not used. The keys go to it, so that they take the same way
    // through the dialog as real ones; a word other than OK, Escape or Enter is pressed as Return.
    if (action == QLatin1String("OK"))
        QTest::mouseClick(dialog.findChild<QPushButton *>("okButton"), Qt::LeftButton);
    else
        QTest::keyClick(focus, action == QLatin1String("Escape")  ? Qt::Key_Escape
                               : action == QLatin1String("Enter") ? Qt::Key_Enter
                                                                  : Qt::Key_Return);
}

// False means that a wait ran out; callers wrap the call in QVERIFY, since focus and key checks
// make no sense on a window that is not active.
bool showAndActivate(QDialog &dialog)
{
    dialog.show();
    // With no window manager, only a window already on screen can take the focus.
    if (!QTest::qWaitForWindowExposed(&dialog, windowTimeoutMs))
        return false;
    dialog.activateWindow();
    return QTest::qWaitForWindowActive(&dialog, windowTimeoutMs);
}

} // namespace

// The two dialogs as real widgets on a private X server (see main below).
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void dateLine_data();
    void dateLine();
    void dateNamesFollowSystemLocale_data();
    void dateNamesFollowSystemLocale();
    void dateLineShowsThisBuild();

    void texts_data();
    void texts();
    void aboutLooks();
    void settingsArrangement();

    void fixedWindow_data();
    void fixedWindow();
    void closing_data();
    void closing();
    void spanChoiceKeptOnOk_data();
    void spanChoiceKeptOnOk();
    void flightChoicesKeptOnOk_data();
    void flightChoicesKeptOnOk();
    void idleStartOnOk();
    void aboutRunsModalWhileCloudsMove();

    void links_data();
    void links();
    void tuneLinkFromKeyboard();
    void tuneTextSelectable();
};

void DialogsTest::dateLine_data()
{
    QTest::addColumn<QString>("compileDate");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("line");

    // A fixed "today" keeps the expected lines independent of the day on which the test runs.
    const QDate saturday(2026, 12, 5);
    const QString unknown = QStringLiteral("Build date unknown");
    // The compiler's __DATE__ pads a day of one digit with a space, hence the two blanks; the
    // zero-padded form further down has to be read as well.
    QTest::newRow("today, single-digit day")
        << "Dec  5 2026" << saturday << "Built today, Saturday, 5 December 2026";
    QTest::newRow("yesterday") << "Dec  4 2026" << saturday
                               << "Built yesterday, Friday, 4 December 2026";
    QTest::newRow("two days") << "Dec  3 2026" << saturday
                              << "Built on Thursday, 3 December 2026, 2 days ago";
    // The count runs across the year: 31 days to 31 January, 28 more to the end of February and 1
    // to 1 March make 60.
    QTest::newRow("across a year's end") << "Dec 31 2025" << QDate(2026, 3, 1)
                                         << "Built on Wednesday, 31 December 2025, 60 days ago";
    // 2024 is a leap year, so 29 February is the day before 1 March and the line says "yesterday".
    QTest::newRow("leap day") << "Feb 29 2024" << QDate(2024, 3, 1)
                              << "Built yesterday, Thursday, 29 February 2024";
    // Six years with one leap day in them make 2191 days to 13 October 2026, and 53 more lead to 5
    // December: 2244.
    QTest::newRow("years") << "Oct 13 2020" << saturday
                           << "Built on Tuesday, 13 October 2020, 2244 days ago";
    // A build date ahead of the clock is shown as a negative count; it must not be rounded to
    // "today" or taken for "yesterday".
    QTest::newRow("tomorrow") << "Dec  6 2026" << saturday
                              << "Built on Sunday, 6 December 2026, -1 days ago";
    QTest::newRow("a week ahead") << "Dec 12 2026" << saturday
                                  << "Built on Saturday, 12 December 2026, -7 days ago";
    QTest::newRow("zero-padded day")
        << "Dec 05 2026" << saturday << "Built today, Saturday, 5 December 2026";

    // From here on the text is no valid date, and the whole line is replaced by the unknown text,
    // with no part of the date shown.
    QTest::newRow("unknown month") << "Dez  5 2026" << saturday << unknown;
    QTest::newRow("month in lower case") << "dec  5 2026" << saturday << unknown;
    QTest::newRow("empty") << "" << saturday << unknown;
    QTest::newRow("no year") << "Dec  5" << saturday << unknown;
    QTest::newRow("no day") << "Dec 2026" << saturday << unknown;
    QTest::newRow("day not a number") << "Dec x5 2026" << saturday << unknown;
    // The year contains a capital letter O in place of the zero.
    QTest::newRow("year not a number") << "Dec  5 2O26" << saturday << unknown;
    QTest::newRow("two-digit year") << "Dec  5 26" << saturday << unknown;
    QTest::newRow("signed year") << "Dec  5 -2026" << saturday << unknown;
    QTest::newRow("signed day") << "Dec +5 2026" << saturday << unknown;
    QTest::newRow("day 32") << "Dec 32 2026" << saturday << unknown;
    // The shape is right but the day does not exist, as 2026 is no leap year; checking the day
    // against 31 would not be enough.
    QTest::newRow("29 February of a common year") << "Feb 29 2026" << saturday << unknown;
    QTest::newRow("time after the date") << "Dec  5 2026 12:00:00" << saturday << unknown;
}

void DialogsTest::dateLine()
{
    QFETCH(QString, compileDate);
    QFETCH(QDate, today);
    QFETCH(QString, line);
    // The two static functions are chained as parser and formatter, with today passed in, so no
    // dialog is needed and a text that cannot be parsed ends as the unknown line.
    QCOMPARE(QtSettings::buildDateText(QtSettings::parseCompileDate(compileDate), today), line);
}

void DialogsTest::dateNamesFollowSystemLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("line");

    // Between the two lines only the names of day and month differ; the sentence and the order of
    // day, month and year stay the same.
    const QString english = QStringLiteral("Built on Tuesday, 3 March 2026, 2 days ago");
    const QString german = QStringLiteral("Built on Dienstag, 3 März 2026, 2 days ago");
    QTest::newRow("C") << "C.UTF-8" << false << english;
    QTest::newRow("German") << "de_DE.UTF-8" << false << german;
    // With a translator the finished line is expected inside the marks, German names included.
    QTest::newRow("German, translated")
        << "de_DE.UTF-8" << true << MarkingTranslator::marked("QtSettings", german);
}

void DialogsTest::dateNamesFollowSystemLocale()
{
    QFETCH(QString, locale);
    QFETCH(bool, translated);
    QFETCH(QString, line);

    // A child process gets the locale through its environment, so the names in this process stay
    // English for the other tests.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LANG"), locale);
    // LC_ALL outranks LANG, and main has set it for this process. Without this line the child
    // would inherit C.UTF-8 and the German rows would fail.
    environment.insert(QStringLiteral("LC_ALL"), locale);
    child.setProcessEnvironment(environment);
    // The program is given the build date and "today"; from 3 March to 5 March it is 2 days.
    QStringList arguments{QStringLiteral("Mar  3 2026"), QStringLiteral("2026-03-05")};
    if (translated)
        arguments.append(QStringLiteral("--translated"));
    child.start(QStringLiteral(PRINT_DATE_LINE), arguments);
    QVERIFY2(child.waitForFinished(30000), qPrintable(child.errorString()));
    // The exit code is checked before the output, so a child that failed is not reported as a
    // wrong date line.
    QCOMPARE(child.exitCode(), 0);
    // The comparison is exact, so the program has to print the line without a newline at its end.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), line);
}

void DialogsTest::dateLineShowsThisBuild()
{
    QtSettings settings;
    // The label is compared with a line worked out from the same build date and the current day,
    // which ties the formatting tested above to what the dialog really shows.
    QCOMPARE(shownText(settings, QStringLiteral("dateLabel")), expectedDateLine());
}

void DialogsTest::texts_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("objectName");
    // "stored" is the text without a translator and "translated" the text with one installed, so a
    // row also says whether a text may be translated.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("translated");

    const QString settings = QStringLiteral("QtSettings");
    const QString about = QStringLiteral("QtAbout");
    // The marked text carries the dialog's class name as its translation context, so a string
    // looked up in another context fails here.
    const auto translatable = [](const QString &dialog, const char *objectName,
                                 const QString &stored) {
        QTest::newRow(qPrintable(dialog + QLatin1Char(' ') + QLatin1String(objectName)))
            << dialog << QString::fromLatin1(objectName) << stored
            << MarkingTranslator::marked(qPrintable(dialog), stored);
    };
    // Names, titles of works and the like must come out the same with a translator installed: the
    // expected text is simply given twice.
    const auto fixed = [](const QString &dialog, const char *objectName, const QString &stored) {
        QTest::newRow(qPrintable(dialog + QLatin1Char(' ') + QLatin1String(objectName)))
            << dialog << QString::fromLatin1(objectName) << stored << stored;
    };
    // The executable's name, as the toolkit derives it when nobody sets one.
    const QString groupTitle = QStringLiteral(" tst_dialogs ");

    // The empty object name makes shownText read the window title.
    translatable(settings, "", QStringLiteral("Settings"));
    fixed(settings, "groupBox", groupTitle);
    translatable(settings, "dateLabel", expectedDateLine());
    const QString product = QSysInfo::prettyProductName();
    const QString threads = QString::number(QThread::idealThreadCount());
    // This label is put together from two translated pieces with the product name between them,
    // which stays unmarked. The helper above would mark the line as a whole, so the expected text
    // is built here, with the thread count filled in after the marking.
    QTest::newRow("QtSettings systemLabel")
        << settings << "systemLabel"
        << QStringLiteral("Running on %1 using %2 threads.").arg(product, threads)
        << MarkingTranslator::marked("QtSettings", QStringLiteral("Running on ")) + product +
               MarkingTranslator::marked("QtSettings", QStringLiteral(" using %1 threads."))
                   .arg(threads);
    translatable(settings, "spanCheckBox", QStringLiteral("One flight across all screens"));
    fixed(settings, "tuneLabel", QStringLiteral("♩ ♪ Recommended tune ♫ ♬"));
    translatable(settings, "aboutButton", QStringLiteral("About..."));

    translatable(about, "", QStringLiteral("About"));
    fixed(about, "groupBox", groupTitle);
    fixed(about, "authorLabel", QStringLiteral("Written by Dr. Tamsel"));
    fixed(about, "thesisLabel", QStringLiteral("Doctoral thesis"));
    fixed(about, "shaderLabel", QStringLiteral("Based on cloud shader"));
    translatable(about, "quotationLabel",
                 QStringLiteral("\"There was a star riding through clouds one night, and I said "
                                "to the star, 'Consume me'.\""));
    fixed(about, "attributionLabel", QStringLiteral("(Merrowind)"));
}

void DialogsTest::texts()
{
    QFETCH(QString, dialog);
    QFETCH(QString, objectName);
    QFETCH(QString, stored);
    QFETCH(QString, translated);

    // The temporary dialog lives until the end of the statement, so it is gone before the
    // translator is installed.
    QCOMPARE(shownText(*makeDialog(dialog), objectName), stored);

    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // A new dialog is made while the translator is installed, so the strings it looks up while
    // being built pass through the translator. The text is copied out before the translator is
    // removed.
    const QString shown = shownText(*makeDialog(dialog), objectName);
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(shown, translated);
}

void DialogsTest::aboutLooks()
{
    QtAbout about;
    // The position in this list is also the expected row: "separator" is entry 3 and has to sit in
    // row 3.
    const QStringList order{"authorLabel", "thesisLabel",    "shaderLabel",
                            "separator",   "quotationLabel", "attributionLabel"};
    auto *groupBox = about.findChild<QGroupBox *>("groupBox");
    auto *buttonBox = about.findChild<QDialogButtonBox *>("buttonBox");
    auto *aboutLayout = qobject_cast<QGridLayout *>(about.layout());
    auto *layout = qobject_cast<QGridLayout *>(groupBox->layout());
    // A cast gives null if the layout is not a grid; this check comes before both pointers are
    // used.
    QVERIFY(aboutLayout && layout);
    QCOMPARE(cellOf(aboutLayout, groupBox), QPoint(0, 0));
    QCOMPARE(cellOf(aboutLayout, buttonBox), QPoint(0, 1));

    // Equal counts are needed first: they keep order.at(i) within its range, and a widget added to
    // the box cannot go unnoticed.
    QCOMPARE(layout->count(), order.size());
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        QCOMPARE(widget->objectName(), order.at(i));
        // Column 0 throughout means a single column from top to bottom.
        QCOMPARE(cellOf(layout, widget), QPoint(0, i));
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            QCOMPARE(label->alignment(), Qt::AlignCenter);
            // The comparison works in both directions: the author's label must be bold and the
            // others must not be. The next line does the same for the italic quotation.
            QCOMPARE(label->font().bold(), label->objectName() == "authorLabel");
            QCOMPARE(label->font().italic(), label->objectName() == "quotationLabel");
        }
    }
    const auto *separator = about.findChild<QFrame *>("separator");
    QCOMPARE(separator->frameShape(), QFrame::HLine);
    QCOMPARE(separator->frameShadow(), QFrame::Sunken);

    // A single button has to exist before first() can be used below.
    QCOMPARE(buttonBox->buttons().size(), 1);
    QCOMPARE(buttonBox->buttonRole(buttonBox->buttons().first()), QDialogButtonBox::AcceptRole);
    QVERIFY(!buttonBox->buttons().first()->icon().isNull());
}

void DialogsTest::settingsArrangement()
{
    QtSettings settings;
    auto *groupBox = settings.findChild<QGroupBox *>("groupBox");
    auto *dateLabel = settings.findChild<QLabel *>("dateLabel");
    auto *systemLabel = settings.findChild<QLabel *>("systemLabel");
    auto *cloudView = settings.findChild<QOpenGLWidget *>("cloudView");
    auto *spanCheckBox = settings.findChild<QCheckBox *>("spanCheckBox");
    auto *flightChoices = settings.findChild<QWidget *>("flightChoices");
    auto *tuneLabel = settings.findChild<QLabel *>("tuneLabel");
    auto *buttonBox = settings.findChild<QDialogButtonBox *>("buttonBox");
    auto *okButton = settings.findChild<QPushButton *>("okButton");
    auto *aboutButton = settings.findChild<QPushButton *>("aboutButton");
    // The pointers are checked together before the first use, so a renamed widget fails the test
    // instead of crashing it.
    QVERIFY(groupBox && dateLabel && systemLabel && cloudView && spanCheckBox && flightChoices &&
            tuneLabel && buttonBox && okButton && aboutButton);

    // Date, system and clouds from the top inside the group box; below it the settings,
    // the tune, centred, then the buttons.
    auto *groupLayout = qobject_cast<QGridLayout *>(groupBox->layout());
    auto *layout = qobject_cast<QGridLayout *>(settings.layout());
    QVERIFY(groupLayout && layout);
    QCOMPARE(cellOf(groupLayout, dateLabel), QPoint(0, 0));
    QCOMPARE(cellOf(groupLayout, systemLabel), QPoint(0, 1));
    QCOMPARE(cellOf(groupLayout, cloudView), QPoint(0, 2));
    QCOMPARE(cellOf(layout, groupBox), QPoint(0, 0));
    QCOMPARE(cellOf(layout, spanCheckBox), QPoint(0, 1));
    QCOMPARE(cellOf(layout, flightChoices), QPoint(0, 2));
    QCOMPARE(cellOf(layout, settings.findChild<QWidget *>("idleChoice")), QPoint(0, 3));
    QCOMPARE(cellOf(layout, tuneLabel), QPoint(0, 4));
    QCOMPARE(cellOf(layout, buttonBox), QPoint(0, 5));
    QCOMPARE(groupLayout->columnCount(), 1);
    QCOMPARE(layout->columnCount(), 1);
    // This is the alignment of the item within its cell, set in the layout; the label's own text
    // alignment is a different property.
    QCOMPARE(layout->itemAt(layout->indexOf(tuneLabel))->alignment(), Qt::AlignCenter);
    QCOMPARE(buttonBox->buttonRole(okButton), QDialogButtonBox::AcceptRole);
    // NoRole keeps the About button from accepting or rejecting the dialog, which has to stay open
    // when the button is clicked.
    QCOMPARE(buttonBox->buttonRole(aboutButton), QDialogButtonBox::NoRole);
    QVERIFY(!okButton->icon().isNull());
    QVERIFY(!aboutButton->icon().isNull());

    // On screen, the clouds take the width the labels need and their own preferred height.
    settings.show();
    // Sizes are compared only once the window is on screen, when the layout has given the widgets
    // their final geometry.
    QVERIFY(QTest::qWaitForWindowExposed(&settings, windowTimeoutMs));
    QCOMPARE(cloudView->height(), cloudView->sizeHint().height());
    // The width is a lower bound because longer labels may widen the box; the height above must
    // match exactly.
    QVERIFY(cloudView->width() >= cloudView->sizeHint().width());
    // Centres of whole-pixel rectangles are rounded, so they may differ by 1 when one width is odd
    // and the other even.
    QVERIFY(qAbs(tuneLabel->geometry().center().x() - settings.rect().center().x()) <= 1);
}

void DialogsTest::fixedWindow_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("settings") << "QtSettings";
    QTest::newRow("about") << "QtAbout";
}

void DialogsTest::fixedWindow()
{
    QFETCH(QString, dialog);
    const std::unique_ptr<QDialog> window = makeDialog(dialog);

    // Title and system menu only: no context help, and no close button to enable.
    QCOMPARE(window->windowFlags(), Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    const QSize size = window->size();
    QVERIFY(!size.isEmpty());
    // The fixed size must be the one the layout asks for, so no text is cut off and no space is
    // left over.
    QCOMPARE(size, window->sizeHint());
    // Equal minimum and maximum are what holds the size; the two resize calls below, one larger
    // and one half as large, show that neither direction gets past them.
    QCOMPARE(window->minimumSize(), size);
    QCOMPARE(window->maximumSize(), size);
    window->resize(size + QSize(40, 30));
    QCOMPARE(window->size(), size);
    window->resize(size / 2);
    QCOMPARE(window->size(), size);
}

void DialogsTest::closing_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("action");

    // Two dialogs with four ways to end them make eight rows.
    for (const char *dialog : {"QtSettings", "QtAbout"}) {
        for (const char *action : {"Escape", "Enter", "Return", "OK"})
            QTest::addRow("%s %s", dialog, action) << dialog << action;
    }
}

void DialogsTest::closing()
{
    QFETCH(QString, dialog);
    QFETCH(QString, action);

    const std::unique_ptr<QDialog> window = makeDialog(dialog);
    QVERIFY(showAndActivate(*window));
    auto *okButton = window->findChild<QPushButton *>("okButton");
    // The default button is what Enter and Return trigger from another widget, so the rows for
    // those keys depend on this.
    QVERIFY(okButton->isDefault());
    QSignalSpy okClicks(okButton, &QAbstractButton::clicked);

    // Keys go where the keyboard sends them: to whichever widget has the focus.
    QWidget *focus = QApplication::focusWidget();
    // Without a focus widget in this dialog the key would go nowhere or to another window.
    QVERIFY(focus && window->isAncestorOf(focus));
    endWith(*window, action, focus);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), exitTimeoutMs);
    // The count tells how the dialog closed: Enter and Return have to act through the OK button,
    // exactly once, while Escape must not touch it.
    QCOMPARE(okClicks.count(), action == QLatin1String("Escape") ? 0 : 1);
}

void DialogsTest::spanChoiceKeptOnOk_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<QString>("action");
    // "kept" is the value expected in storage afterwards: stored != toggle when the dialog ends
    // with OK or Enter, and stored unchanged on Escape.
    QTest::addColumn<bool>("kept");

    QTest::newRow("ticked, OK") << false << true << "OK" << true;
    QTest::newRow("ticked, Enter") << false << true << "Enter" << true;
    QTest::newRow("ticked, Escape") << false << true << "Escape" << false;
    QTest::newRow("cleared, OK") << true << true << "OK" << false;
    QTest::newRow("cleared, Escape") << true << true << "Escape" << true;
    QTest::newRow("left on, OK") << true << false << "OK" << true;
}

void DialogsTest::spanChoiceKeptOnOk()
{
    QFETCH(bool, stored);
    QFETCH(bool, toggle);
    QFETCH(QString, action);
    QFETCH(bool, kept);

    SaverSettings::Choices choices;
    choices.spanScreens = stored;
    // The choice is stored before the dialog is made, since the dialog has to open with it.
    SaverSettings::store(choices);

    QtSettings settings;
    QVERIFY(showAndActivate(settings));
    auto *spanCheckBox = settings.findChild<QCheckBox *>("spanCheckBox");
    QCOMPARE(spanCheckBox->isChecked(), stored);
    // It has the focus: Space ticks it, as a keyboard user would.
    QCOMPARE(QApplication::focusWidget(), spanCheckBox);
    if (toggle)
        QTest::keyClick(spanCheckBox, Qt::Key_Space);
    // For two bools != is an exclusive or: stored true and toggled gives false, stored true and
    // left alone gives true.
    QCOMPARE(spanCheckBox->isChecked(), stored != toggle);
    endWith(settings, action, spanCheckBox);
    QTRY_VERIFY_WITH_TIMEOUT(!settings.isVisible(), exitTimeoutMs);
    // The value is read back from the storage, not from the check box, as the box would show the
    // change even after Escape.
    QCOMPARE(SaverSettings::stored().spanScreens, kept);
}

void DialogsTest::flightChoicesKeptOnOk_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("action");
    // The last three columns are what storage has to hold after closing, which on Escape differs
    // from what the dialog showed.
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("framesPerSecond");
    QTest::addColumn<bool>("slowerOnBattery");

    // Stored: a speed between the slider's positions and a rate the dialog does not offer,
    // which nothing but a change in the dialog may alter. Four arrow steps double the speed.
    QTest::newRow("untouched, OK") << "speedSlider" << Qt::Key_unknown << "OK" << 1.3 << 25 << true;
    // Four steps to the right double the speed: 1.3 becomes 2.6, while the odd rate of 25 must
    // survive untouched.
    QTest::newRow("faster, OK") << "speedSlider" << Qt::Key_Right << "OK" << 2.6 << 25 << true;
    QTest::newRow("faster, Escape")
        << "speedSlider" << Qt::Key_Right << "Escape" << 1.3 << 25 << true;
    // Home jumps to the slider's lowest position, which stands for 0.25.
    QTest::newRow("slowest, Enter")
        << "speedSlider" << Qt::Key_Home << "Enter" << 0.25 << 25 << true;
    // Down moves from the stored 25 to the next lower rate, 20, and leaves the speed at 1.3,
    // although that value lies between two slider positions.
    QTest::newRow("fewer frames, OK")
        << "frameRateComboBox" << Qt::Key_Down << "OK" << 1.3 << 20 << true;
    QTest::newRow("more frames, Escape")
        << "frameRateComboBox" << Qt::Key_Up << "Escape" << 1.3 << 25 << true;
    QTest::newRow("battery cleared, OK")
        << "batteryCheckBox" << Qt::Key_Space << "OK" << 1.3 << 25 << false;
}

// Each control shows what is stored, the dialog's clouds follow a change at once, and only
// OK or Enter keeps it.
void DialogsTest::flightChoicesKeptOnOk()
{
    QFETCH(QString, control);
    QFETCH(Qt::Key, key);
    QFETCH(QString, action);
    QFETCH(double, speed);
    QFETCH(int, framesPerSecond);
    QFETCH(bool, slowerOnBattery);

    SaverSettings::Choices stored;
    stored.speed = 1.3;
    stored.framesPerSecond = 25;
    // store returns an empty text when it succeeds, so a failure would show its message here.
    QCOMPARE(SaverSettings::store(stored), QString());

    QtSettings settings;
    QVERIFY(showAndActivate(settings));
    auto *cloudView = settings.findChild<QtCloud *>("cloudView");
    auto *speedLabel = settings.findChild<QLabel *>("speedValueLabel");
    auto *rates = settings.findChild<QComboBox *>("frameRateComboBox");
    QVERIFY(cloudView && speedLabel && rates);
    QCOMPARE(speedLabel->text(), QString::fromUtf8("1.30\u00d7"));
    QCOMPARE(rates->currentText(), QStringLiteral("At most 25 frames a second"));
    // The stored rate of 25 is shown as the current entry and is included in the five.
    QCOMPARE(rates->count(), 5);
    QVERIFY(settings.findChild<QCheckBox *>("batteryCheckBox")->isChecked());
    QCOMPARE(cloudView->flightSpeed(), 1.3);
    // The interval is a whole number of milliseconds: 1000 / 25 = 40.
    QCOMPARE(cloudView->frameIntervalMs(), 1000 / 25);

    QWidget *changed = settings.findChild<QWidget *>(control);
    changed->setFocus();
    // The number of presses depends on the key: none for the untouched row, four for Right and one
    // for the others.
    for (int press = 0; key != Qt::Key_unknown && press < (key == Qt::Key_Right ? 4 : 1); ++press)
        QTest::keyClick(changed, key);
    const bool kept = action != QLatin1String("Escape");
    // The clouds are looked at before the dialog closes, so a cancelled change still shows: in the
    // row "faster, Escape" they fly at 2.6 while 1.3 is what storage keeps.
    const double shownSpeed = kept ? speed : key == Qt::Key_Right ? 2.6 : speed;
    // The speeds are compared as text with one decimal, because a speed worked out from slider
    // steps need not equal 2.6 to the last bit.
    QCOMPARE(QString::number(cloudView->flightSpeed(), 'f', 1),
             QString::number(shownSpeed, 'f', 1));
    // The entry's data is the rate itself, so 20 frames a second give 50 ms.
    QCOMPARE(cloudView->frameIntervalMs(), 1000 / rates->currentData().toInt());
    endWith(settings, action, changed);
    QTRY_VERIFY_WITH_TIMEOUT(!settings.isVisible(), exitTimeoutMs);

    const SaverSettings::Choices now = SaverSettings::stored();
    QCOMPARE(QString::number(now.speed, 'f', 2), QString::number(speed, 'f', 2));
    QCOMPARE(now.framesPerSecond, framesPerSecond);
    QCOMPARE(now.slowerOnBattery, slowerOnBattery);
}

void DialogsTest::aboutRunsModalWhileCloudsMove()
{
    QtSettings settings;
    QVERIFY(showAndActivate(settings));
    auto *cloudView = settings.findChild<QOpenGLWidget *>("cloudView");
    int frames = 0;

    // What each About dialog looked like from inside its own modal loop.
    struct Run {
        // QPointer becomes null when the dialog is destroyed, which lets the test see later
        // whether it is gone without touching freed memory.
        QPointer<QtAbout> about;
        bool previousGone = false;
        bool modal = false;
        bool exposed = false;
        bool settingsShown = false;
        bool cloudsMoved = false;
    };
    QVector<Run> runs;
    // Ends the frame count and any inspection still pending before the counters go.
    QObject probe;
    connect(cloudView, &QOpenGLWidget::frameSwapped, &probe, [&frames] { ++frames; });
    // Called by a timer inside the About dialog's own event loop, since the click that opens the
    // dialog does not return until it is closed. It records what it sees, and the checks follow
    // after that loop has ended.
    const auto inspectAndClose = [&] {
        Run run;
        run.about = qobject_cast<QtAbout *>(QApplication::activeModalWidget());
        // On the second click this shows that the first About dialog had been destroyed before the
        // new one was opened.
        run.previousGone = runs.isEmpty() || runs.last().about.isNull();
        if (run.about) {
            run.modal = run.about->isModal() &&
                        run.about->windowModality() == Qt::ApplicationModal &&
                        run.about->parentWidget() == &settings;
            run.exposed = QTest::qWaitForWindowExposed(run.about, windowTimeoutMs);
            const int before = frames;
            // Two more frames after the dialog is on screen show that the clouds go on moving
            // behind it. The wait handles events while it runs and gives up after 60 seconds.
            run.cloudsMoved = QTest::qWaitFor([&] { return frames >= before + 2; }, 60000);
            run.settingsShown = settings.isVisible();
            // The key has to be sent even if a check above came out false; without it the modal
            // loop, and with it the click below, would go on.
            QTest::keyClick(run.about, Qt::Key_Escape);
        }
        // A run is recorded even when no modal About dialog was found, so the flags stay false and
        // the checks below report it.
        runs.append(run);
    };

    auto *aboutButton = settings.findChild<QPushButton *>("aboutButton");
    for (int click = 1; click <= 2; ++click) {
        // The timer is set before the click, because the click blocks. It fires once the new
        // dialog's loop handles events.
        QTimer::singleShot(0, &probe, inspectAndClose);
        // Returns only when the About dialog's own loop has ended.
        QTest::mouseClick(aboutButton, Qt::LeftButton);
        // One more entry per click shows that the inspection ran, and it makes last() valid below.
        QCOMPARE(runs.size(), click);
        const Run &run = runs.last();
        QVERIFY2(run.modal, "no About dialog ran modally over the settings");
        QVERIFY(run.exposed);
        QVERIFY(run.previousGone);
        QVERIFY(run.settingsShown);
        QVERIFY(run.cloudsMoved);
        QVERIFY2(run.about.isNull(), "the About dialog outlived its loop");
        QVERIFY(settings.isVisible());
    }
}

void DialogsTest::links_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("words");

    QTest::newRow("tune") << "QtSettings"
                          << "tuneLabel" << DialogLinks::tuneAddress << DialogLinks::tuneWords;
    QTest::newRow("thesis") << "QtAbout"
                            << "thesisLabel" << DialogLinks::thesisAddress
                            << DialogLinks::thesisWords;
    QTest::newRow("shader") << "QtAbout"
                            << "shaderLabel" << DialogLinks::shaderAddress
                            << DialogLinks::shaderWords;
}

void DialogsTest::links()
{
    QFETCH(QString, dialog);
    QFETCH(QString, objectName);
    QFETCH(QString, address);
    QFETCH(QString, words);

    // Each link asks a web search for its own words.
    const QUrl url(address);
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    // The query is decoded in full before the comparison, so blanks and special characters match
    // the plain words.
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), words);

    // The catcher is in place before the first click, so no browser is started.
    UrlCatcher catcher;
    const std::unique_ptr<QDialog> window = makeDialog(dialog);
    QVERIFY(showAndActivate(*window));
    auto *label = window->findChild<QLabel *>(objectName);
    QVERIFY(shownText(*window, objectName).contains(words));
    // The text is centred, so the label's centre lies on the link.
    QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    // The whole list is compared: one click has to open this one address and nothing else.
    QTRY_COMPARE_WITH_TIMEOUT(catcher.opened, QList<QUrl>{url}, exitTimeoutMs);
    QVERIFY(window->isVisible());
}

void DialogsTest::tuneLinkFromKeyboard()
{
    UrlCatcher catcher;
    QtSettings settings;
    QVERIFY(showAndActivate(settings));
    auto *tuneLabel = settings.findChild<QLabel *>("tuneLabel");

    // Tab round the dialog until the link itself has the focus, then press Enter on it.
    const auto linkFocused = [tuneLabel] {
        return QApplication::focusWidget() == tuneLabel && tuneLabel->hasSelectedText();
    };
    // The number of tabs is limited, so a link that cannot be reached fails the check below
    // instead of looping for ever.
    for (int tab = 0; tab < 10 && !linkFocused(); ++tab)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(linkFocused());
    // The selected text equals the label's whole text, so the link covers all of it, notes
    // included.
    QCOMPARE(tuneLabel->selectedText(), shownText(settings, QStringLiteral("tuneLabel")));
    QTest::keyClick(tuneLabel, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(catcher.opened, QList<QUrl>{QUrl(DialogLinks::tuneAddress)},
                              exitTimeoutMs);
    // Return on the link must not also reach the default OK button, which would close the dialog.
    QVERIFY(settings.isVisible());
}

void DialogsTest::tuneTextSelectable()
{
    UrlCatcher catcher;
    QtSettings settings;
    QVERIFY(showAndActivate(settings));
    auto *tuneLabel = settings.findChild<QLabel *>("tuneLabel");

    // A drag across the text with the mouse selects it and opens nothing.
    const int middle = tuneLabel->height() / 2;
    QTest::mousePress(tuneLabel, Qt::LeftButton, {}, QPoint(1, middle));
    // The move is built by hand so that it carries the left button as held down; QLabel extends a
    // selection only for such a move. It runs from 1 pixel inside the left edge to 2 pixels inside
    // the right one.
    QMouseEvent drag(QEvent::MouseMove, QPoint(tuneLabel->width() - 2, middle), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tuneLabel, &drag);
    QTest::mouseRelease(tuneLabel, Qt::LeftButton, {}, QPoint(tuneLabel->width() - 2, middle));
    QVERIFY(tuneLabel->hasSelectedText());
    QVERIFY(tuneLabel->selectedText().contains(DialogLinks::tuneWords));
    // A link opened late would arrive through the event loop, so events are handled for a moment
    // before the list is checked.
    QTest::qWait(100);
    QVERIFY(catcher.opened.isEmpty());
}

namespace {

// The watch of this test's session, once it has come or gone; 0 where none runs.
long long waitForWatch(bool running)
{
    QElapsedTimer waited;
    waited.start();
    // The loop ends when "a watch holds the lock" agrees with running, or when the time is up.
    // After a timeout the holder is returned as it is, so the callers have to check the result.
    while ((IdleWatchLock::holder() > 0) != running && waited.elapsed() < windowTimeoutMs)
        QTest::qWait(20);
    return IdleWatchLock::holder();
}

QByteArray commandLineOf(long long process)
{
    // In /proc each argument ends with a NUL byte, so after the replacement the last one is
    // followed by a blank. A process that cannot be read gives an empty text.
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(process));
    return commandLine.open(QIODevice::ReadOnly) ? commandLine.readAll().replace('\0', ' ')
                                                 : QByteArray();
}

} // namespace

// Ticked, the box starts the idle watch of the session at once and with every login (an
// autostart entry the desktop's own check accepts); another time restarts the watch with it;
// unticked, both go. Kept with the other choices, and shown again.
void DialogsTest::idleStartOnOk()
{
    // The path comes from a macro set by the build, as the test itself is not the program that has
    // to be started.
    IdleStart::setProgram(QStringLiteral(SKYVANE_EXECUTABLE));
    const QString entry = IdleStart::entryPath();
    long long watch = 0;
    // The order matters, as each round starts from what the last one left: 15 minutes starts a
    // watch, 20 replaces it and 0 ends it.
    for (const int minutes : {15, 20, 0}) {
        QtSettings settings;
        auto *box = settings.findChild<QCheckBox *>("idleCheckBox");
        auto *spinBox = settings.findChild<QSpinBox *>("idleMinutesSpinBox");
        QVERIFY(box && spinBox);
        // What the last round chose.
        QCOMPARE(box->isChecked(), watch > 0);
        QCOMPARE(spinBox->isEnabled(), watch > 0);
        box->setChecked(minutes > 0);
        // When the box is unticked the minutes stay as they were; the stored value must still
        // become 0.
        if (minutes > 0)
            spinBox->setValue(minutes);
        endWith(settings, QStringLiteral("OK"), box);
        QCOMPARE(SaverSettings::stored().idleMinutes, minutes);

        // The old process number is saved before it is overwritten, to check later that this
        // process was replaced or has ended.
        const long long previous = watch;
        watch = waitForWatch(minutes > 0);
        if (minutes == 0) {
            // Switching the watch off also has to remove the autostart entry, or it would come
            // back with the next login.
            QVERIFY(!QFile::exists(entry));
            QCOMPARE(watch, 0);
            // The watch lets go of its lock as it ends, a moment before its process is gone.
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(previous)) ||
                                         commandLineOf(previous).isEmpty(),
                                     windowTimeoutMs);
            break;
        }
        // The dialog works in minutes and the command line in seconds: 15 becomes 900 and 20
        // becomes 1200.
        const QByteArray seconds = QByteArray::number(minutes * 60);
        QVERIFY(watch > 0);
        // A changed time has to lead to a new process, since the old one was started with the old
        // seconds on its command line.
        QVERIFY(watch != previous);
        // The blank at the end is the replaced NUL byte; with it, --idle and its number are shown
        // to be the last arguments.
        QVERIFY2(commandLineOf(watch).endsWith("--idle " + seconds + ' '),
                 commandLineOf(watch).constData());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The newlines on both sides make this match a whole line, so neither a longer key nor
        // further arguments would pass.
        QVERIFY(file.readAll().contains("\nExec=skyvane --idle " + seconds + '\n'));
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY2(validate.waitForFinished(exitTimeoutMs), "desktop-file-validate did not run");
        QCOMPARE(validate.exitCode(), 0);
        // A clean exit is not enough: the validator must print nothing either, so mere remarks
        // about the entry fail the test as well.
        QCOMPARE(validate.readAll(), QByteArray());
    }
}

// The environment is set before the display helper is called and the tests run, because the locale
// and the settings path are taken from it.
int main(int argc, char *argv[])
{
    // English names in the date line whatever the machine's locale; other locales
    // are tried in child processes.
    qputenv("LC_ALL", "C.UTF-8");
    // A dialog closed with OK stores its settings: in a place of this run's own, so that
    // the user's stay untouched also when the test runs outside ctest.
    const QTemporaryDir config(QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() +
                               QStringLiteral("/dialogs-config-XXXXXX"));
    // Without a directory of its own the run stops here, before a dialog could write to the user's
    // settings.
    if (!config.isValid())
        return 1;
    // The directory object lives until main returns, so the path stays valid for the whole run and
    // is removed afterwards.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    return execOnPrivateDisplay<DialogsTest>(QSize(1024, 768), argc, argv);
}

#include "tst_dialogs.moc"
