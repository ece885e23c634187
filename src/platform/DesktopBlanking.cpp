/*
 * Compares the desktop's own idle time with a given number of seconds and prints a hint on
 * standard error where the desktop's comes first or at the same moment. The session's desktop
 * chooses the path: GNOME's delay comes from a gsettings child process, whose answer is handled
 * later on the event loop, while Plasma's file is read on the spot. An answer that gives no
 * positive number ends in silence.
 */
#include "DesktopBlanking.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fprintf(stderr, "Skyvane: %s\n", qUtf8Printable(line));
}

bool desktopIs(const QString &name)
{
    // The variable holds a list: "ubuntu:GNOME" splits into two names and matches GNOME, which
    // comparing the whole text would miss.
    return QProcessEnvironment::systemEnvironment()
        .value(QStringLiteral("XDG_CURRENT_DESKTOP"))
        .split(QLatin1Char(':'))
        .contains(name, Qt::CaseInsensitive);
}

// GNOME blanks the screen (and locks it, where locking is on) after its idle delay; 0 is
// never. The setting lives in the user's settings database, which gsettings reads.
void sayIfGnomeSooner(int seconds)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        return;
    // Outlives this call, as the answer comes later; the handlers below delete it, or the
    // application does at its end.
    auto *gsettings = new QProcess(QCoreApplication::instance());
    QObject::connect(
        gsettings, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), gsettings,
        [gsettings, seconds](int exitCode, QProcess::ExitStatus status) {
            // "uint32 300"
            const QList<QByteArray> words = gsettings->readAllStandardOutput().trimmed().split(' ');
            gsettings->deleteLater();
            bool isNumber = false;
            // The type comes before the number, so the last word counts: "uint32 300" gives 300.
            const int delay = words.value(words.size() - 1).toInt(&isNumber);
            if (status != QProcess::NormalExit || exitCode != 0 || !isNumber || delay <= 0 ||
                delay > seconds)
                return;
            say(QStringLiteral("GNOME blanks the screen after %1 s without input, before the "
                               "saver's %2 s: give it a longer delay with gsettings set "
                               "org.gnome.desktop.session idle-delay SECONDS (0 for never)")
                    .arg(delay)
                    .arg(seconds));
        });
    // A program that fails to start never emits finished, so it is deleted here; after a crash
    // both handlers run, and a second deleteLater does no harm.
    QObject::connect(gsettings, &QProcess::errorOccurred, gsettings, &QObject::deleteLater);
    gsettings->setProcessChannelMode(QProcess::SeparateChannels);
    gsettings->setStandardErrorFile(QProcess::nullDevice());
    gsettings->start(QStringLiteral("gsettings"),
                     {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.session"),
                      QStringLiteral("idle-delay")});
}

// Plasma locks the screen after its timeout in minutes, where automatic locking is on (its
// default: 5 minutes).
void sayIfPlasmaSooner(int seconds)
{
    const QString file = QStandardPaths::locate(QStandardPaths::GenericConfigLocation,
                                                QStringLiteral("kscreenlockerrc"));
    int minutes = 5;
    if (!file.isEmpty()) {
        QSettings settings(file, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Daemon"));
        if (settings.value(QStringLiteral("Autolock"), true).toString() == QLatin1String("false"))
            return;
        // A missing key keeps the 5 minutes; text that is no number becomes 0 and is passed over
        // below.
        minutes = settings.value(QStringLiteral("Timeout"), minutes).toInt();
    }
    // 5 minutes are 300 s: reported for a saver at 300 s, not for one at 240 s.
    if (minutes <= 0 || minutes * 60 > seconds)
        return;
    say(QStringLiteral("KDE Plasma locks the screen after %1 min without input, before the "
                       "saver's %2 s: give it a longer time with kwriteconfig5 --file "
                       "kscreenlockerrc --group Daemon --key Timeout MINUTES")
            .arg(minutes)
            .arg(seconds));
}

} // namespace

void DesktopBlanking::sayIfSooner(int seconds)
{
    if (desktopIs(QStringLiteral("GNOME")))
        sayIfGnomeSooner(seconds);
    else if (desktopIs(QStringLiteral("KDE")))
        sayIfPlasmaSooner(seconds);
}
