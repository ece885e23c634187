#include "QtSettings.h"

#include "DialogLinks.h"
#include "DialogParts.h"
#include "FlightChoices.h"
#include "IdleChoice.h"
#ifndef Q_OS_WIN
#include "IdleStart.h"
#endif
#include "OpenGLSupport.h"
#include "QtAbout.h"
#include "QtCloud.h"
#include "SaverSettings.h"
#include "StillPicture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>

QtSettings::QtSettings(QWidget *parent)
    // Naming the hints keeps the toolkit from adding the close and context-help
    // buttons: OK and Escape are the ways out.
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setWindowTitle(tr("Settings"));
    const SaverSettings::Choices stored = SaverSettings::stored();
    auto *flightChoices = new FlightChoices(stored, this);
    flightChoices->setObjectName(QStringLiteral("flightChoices"));
    QGroupBox *groupBox = DialogParts::newNamedGroupBox(this);

    auto *dateLabel = new QLabel(buildDateText(buildDate(), QDate::currentDate()), groupBox);
    dateLabel->setObjectName(QStringLiteral("dateLabel"));

    auto *systemLabel = new QLabel(tr("Running on ") + QSysInfo::prettyProductName() +
                                       tr(" using %1 threads.").arg(QThread::idealThreadCount()),
                                   groupBox);
    systemLabel->setObjectName(QStringLiteral("systemLabel"));

    auto *groupLayout = new QGridLayout(groupBox);
    groupLayout->addWidget(dateLabel, 0, 0);
    groupLayout->addWidget(systemLabel, 1, 0);
    // Without OpenGL that can draw the clouds a cloud view would leave the whole dialog
    // undrawn, or crash it: the first frame stands in for it, painted without OpenGL.
    if (OpenGLSupport::checkContext()) {
        auto *cloudView = new QtCloud(this);
        cloudView->setObjectName(QStringLiteral("cloudView"));
        groupLayout->addWidget(cloudView, 2, 0);
        picture = cloudView;
        // The clouds show the flight as chosen, and each new choice at once, before OK.
        cloudView->setSpeed(stored.speed);
        cloudView->setFrameRate(stored.framesPerSecond);
        connect(flightChoices, &FlightChoices::speedChanged, cloudView, &QtCloud::setSpeed);
        connect(flightChoices, &FlightChoices::frameRateChanged, cloudView, &QtCloud::setFrameRate);
    } else {
        auto *still = new StillPicture(groupBox);
        still->setObjectName(QStringLiteral("cloudStill"));
        still->setMinimumSize(QtCloud::smallestSize(still));
        auto *noCloudsLabel = new QLabel(
            tr("No clouds: they need OpenGL 2.0 with shader programs, which this system does "
               "not offer."),
            groupBox);
        noCloudsLabel->setObjectName(QStringLiteral("noCloudsLabel"));
        noCloudsLabel->setWordWrap(true);
        groupLayout->addWidget(still, 2, 0);
        picture = still;
        groupLayout->addWidget(noCloudsLabel, 3, 0);
    }

    // What is set here is kept only when the dialog is closed with OK. The first choice has
    // the focus when the dialog opens: Space ticks it, Enter is OK.
    auto *spanCheckBox = new QCheckBox(tr("One flight across all screens"), this);
    spanCheckBox->setObjectName(QStringLiteral("spanCheckBox"));
    spanCheckBox->setChecked(stored.spanScreens);
    setTabOrder(spanCheckBox, flightChoices);
    spanCheckBox->setFocus();

    const QString tuneText =
        QStringLiteral("%1 %2 %3 %4 %5")
            .arg(QChar(0x2669), QChar(0x266A), QLatin1String(DialogLinks::tuneWords), QChar(0x266B),
                 QChar(0x266C));
    QLabel *tuneLabel = DialogLinks::newLinkLabel(DialogLinks::tuneAddress, tuneText, this);
    tuneLabel->setObjectName(QStringLiteral("tuneLabel"));

    // Said in the dialog, which stays open, when the choice cannot be kept: closing it
    // would lose the choice without a word.
    auto *storeProblemLabel = new QLabel(this);
    storeProblemLabel->setObjectName(QStringLiteral("storeProblemLabel"));
    storeProblemLabel->setWordWrap(true);
    storeProblemLabel->hide();

#ifdef Q_OS_WIN
    // Windows starts its saver itself, after the time set in its own settings.
    IdleChoice *idleChoice = nullptr;
#else
    auto *idleChoice = new IdleChoice(stored.idleMinutes, this);
    idleChoice->setObjectName(QStringLiteral("idleChoice"));
    setTabOrder(flightChoices, idleChoice);
#endif

    QDialogButtonBox *buttonBox = DialogParts::newOkButtonBox(
        this, [this, stored, spanCheckBox, flightChoices, idleChoice, storeProblemLabel] {
            SaverSettings::Choices chosen = flightChoices->chosen(stored);
            chosen.spanScreens = spanCheckBox->isChecked();
#ifndef Q_OS_WIN
            chosen.idleMinutes = idleChoice->minutes();
#endif
            QString problem = SaverSettings::store(chosen);
#ifndef Q_OS_WIN
            if (problem.isEmpty())
                problem = IdleStart::apply(chosen.idleMinutes);
#endif
            if (problem.isEmpty())
                return true;
            storeProblemLabel->setText(tr("The choices are not kept: %1.").arg(problem));
            storeProblemLabel->show();
            fitScreen();
            return false;
        });

    auto *aboutButton = new QPushButton(tr("About..."), buttonBox);
    aboutButton->setObjectName(QStringLiteral("aboutButton"));
    aboutButton->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogHelpButton));
    connect(aboutButton, &QAbstractButton::clicked, this, [this] {
        // A fresh dialog on every click, gone as soon as its loop returns.
        QtAbout about(this);
        about.exec();
    });
    buttonBox->addButton(aboutButton, QDialogButtonBox::NoRole);

    auto *layout = new QGridLayout(this);
    layout->addWidget(groupBox, 0, 0);
    layout->addWidget(spanCheckBox, 1, 0);
    layout->addWidget(flightChoices, 2, 0);
    if (idleChoice)
        layout->addWidget(idleChoice, 3, 0);
    layout->addWidget(tuneLabel, 4, 0, Qt::AlignCenter);
    layout->addWidget(buttonBox, 5, 0);
    // Below all the rest, whose places stay as they are.
    layout->addWidget(storeProblemLabel, 6, 0);
    fitScreen();
}

void QtSettings::placeChoicesBeside()
{
    // The choices (rows 1 to 3) go to a column of their own beside the picture; the rows
    // below them take both columns.
    auto *grid = static_cast<QGridLayout *>(layout());
    QWidget *group = grid->itemAtPosition(0, 0)->widget();
    grid->removeWidget(group);
    grid->addWidget(group, 0, 0, 4, 1);
    for (int row = 1; row < grid->rowCount(); ++row) {
        QLayoutItem *item = grid->itemAtPosition(row, 0);
        if (!item || !item->widget())
            continue;
        QWidget *widget = item->widget();
        const Qt::Alignment alignment = item->alignment();
        grid->removeWidget(widget);
        if (row <= 3)
            grid->addWidget(widget, row - 1, 1);
        else
            grid->addWidget(widget, row, 0, 1, 2, alignment);
    }
    grid->setRowStretch(3, 1);
    // Beside the choices the lines above the picture wrap where the width runs short.
    for (QLabel *line : group->findChildren<QLabel *>())
        line->setWordWrap(true);
    // The wrapped lines tell their sizes once the layouts have heard of them: measured again
    // then.
    QTimer::singleShot(0, this, &QtSettings::fitScreen);
}

void QtSettings::fitScreen()
{
    // Not adjustSize's size: that keeps a window to two thirds of the screen's height, less
    // than the dialog needs on a screen 768 pixels high, and cut the picture to an empty
    // strip under the labels.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QSize room(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (const QScreen *shownOn = screen())
        // The window manager's title bar is not known before the dialog shows.
        room = shownOn->availableGeometry().size() -
               QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    if (static_cast<QGridLayout *>(layout())->columnCount() == 1 &&
        minimumSizeHint().height() > room.height())
        placeChoicesBeside();
    const int width =
        std::max(std::min(sizeHint().width(), room.width()), minimumSizeHint().width());
    // Wrapped lines (the message of choices not kept) take the height that this width gives.
    const int preferred = hasHeightForWidth() ? std::max(heightForWidth(width), sizeHint().height())
                                              : sizeHint().height();
    const int spare =
        std::max(0, picture->sizeHint().height() -
                        std::max(picture->minimumSizeHint().height(), picture->minimumHeight()));
    setFixedSize(width, std::max(std::min(preferred, room.height()), preferred - spare));
}

QtSettings::~QtSettings() = default;

QDate QtSettings::buildDate() const
{
    return parseCompileDate(QStringLiteral(__DATE__));
}

QDate QtSettings::parseCompileDate(const QString &text)
{
    const QMap<QString, int> months{
        {QStringLiteral("Jan"), 1},  {QStringLiteral("Feb"), 2},  {QStringLiteral("Mar"), 3},
        {QStringLiteral("Apr"), 4},  {QStringLiteral("May"), 5},  {QStringLiteral("Jun"), 6},
        {QStringLiteral("Jul"), 7},  {QStringLiteral("Aug"), 8},  {QStringLiteral("Sep"), 9},
        {QStringLiteral("Oct"), 10}, {QStringLiteral("Nov"), 11}, {QStringLiteral("Dec"), 12}};
    // A single-digit day is padded with a space, not a zero: "Dec  5 2026".
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto digitsOnly = [](const QString &part, int minimum, int maximum) {
        return part.size() >= minimum && part.size() <= maximum &&
               std::all_of(part.begin(), part.end(),
                           [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    };
    // Anything else would turn into a real but wrong date, such as the year 26 or -2026.
    if (parts.size() != 3 || !digitsOnly(parts.at(1), 1, 2) || !digitsOnly(parts.at(2), 4, 4))
        return QDate();
    return QDate(parts.at(2).toInt(), months.value(parts.at(0), 0), parts.at(1).toInt());
}

QString QtSettings::buildDateText(const QDate &build, const QDate &today)
{
    if (!build.isValid())
        return tr("Build date unknown");
    const qint64 days = today.toJulianDay() - build.toJulianDay();
    const QString dateText = QLocale::system().toString(build, QStringLiteral("dddd, d MMMM yyyy"));
    if (days == 0)
        return tr("Built today, %1").arg(dateText);
    if (days == 1)
        return tr("Built yesterday, %1").arg(dateText);
    return tr("Built on %1, %2 days ago").arg(dateText, QString::number(days));
}
