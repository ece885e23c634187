#include "PrivateDisplay.h"
#include "SaverChecks.h"
#include "SkyvaneRun.h"

#include <QtTest>
#include <algorithm>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Settings that cannot be stored are never lost without a word, and nothing in place of the
// settings file is waited on or replaced: the real dialog, Space and Return as a user
// presses them, with the settings file's place made hostile in each row.
class SettingsFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void dialogSaysWhatIsNotStored_data();
    void dialogSaysWhatIsNotStored();
    void unreadableSettingsReadAsDefault_data();
    void unreadableSettingsReadAsDefault();
};

namespace {

// The unprivileged user that read-only places hold back; root may write anywhere.
constexpr uid_t nobody = 65534;

enum class Place {
    Directory,
    NamedPipe,
    LinkToDevice,
    NoHome,
    ReadOnlyDirectory,
    ReadOnlyFile,
};

bool makeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

Q_DECLARE_METATYPE(Place)

void SettingsFaultsTest::dialogSaysWhatIsNotStored_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<QString>("reason");
    QTest::newRow("directory") << Place::Directory << QStringLiteral("is not a regular file");
    QTest::newRow("named pipe") << Place::NamedPipe << QStringLiteral("is not a regular file");
    QTest::newRow("link to a device")
        << Place::LinkToDevice << QStringLiteral("is not a regular file");
    QTest::newRow("no home") << Place::NoHome << QStringLiteral("no home directory is known");
    QTest::newRow("read-only directory")
        << Place::ReadOnlyDirectory << QStringLiteral("cannot be written");
    QTest::newRow("read-only file") << Place::ReadOnlyFile << QStringLiteral("cannot be written");
}

// OK (Return) on a choice that cannot be stored: the dialog stays, says why in a line on
// standard error that names the reason, and the place is left as it was; Escape then ends
// the dialog as ever.
void SettingsFaultsTest::dialogSaysWhatIsNotStored()
{
    QFETCH(Place, place);
    QFETCH(QString, reason);
    const bool unprivileged = place == Place::ReadOnlyDirectory || place == Place::ReadOnlyFile;
    if (unprivileged && geteuid() != 0)
        QSKIP("running the dialog as another user takes root");

    QTemporaryDir home(QCoreApplication::applicationDirPath() + QStringLiteral("/home-XXXXXX"));
    QVERIFY(home.isValid());
    const QString directory = home.filePath(QStringLiteral(".config/Skyvane"));
    const QString file = directory + QStringLiteral("/Skyvane.conf");
    QVERIFY(QDir().mkpath(directory));
    const QByteArray stored = "[General]\nspanScreens=false\n";
    switch (place) {
    case Place::Directory:
        QVERIFY(QDir().mkdir(file));
        break;
    case Place::NamedPipe:
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        break;
    case Place::LinkToDevice: {
        // A device node of the test's own, so that a program that replaced it harms nothing.
        const QString device = home.filePath(QStringLiteral("null"));
        QCOMPARE(::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
        QVERIFY(QFile::link(device, file));
        break;
    }
    case Place::NoHome:
        break;
    case Place::ReadOnlyDirectory:
    case Place::ReadOnlyFile:
        QVERIFY(makeFile(file, stored));
        for (const QString &path :
             {home.path(), home.filePath(QStringLiteral(".config")), directory, file})
            QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
        QVERIFY(QFile::setPermissions(place == Place::ReadOnlyFile ? file : directory,
                                      QFile::ReadOwner | QFile::ExeOwner));
        break;
    }

    PrivateDisplay display(QSize(640, 480));
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();
    QVERIFY(x.setKeyRepeat(false));
    QStringList changes{QStringLiteral("XDG_CONFIG_HOME")};
    changes.append(place == Place::NoHome ? QStringLiteral("HOME") : "HOME=" + home.path());
    QProcessEnvironment environment =
        withChanges(QProcessEnvironment::systemEnvironment(), changes);
    QTemporaryDir runtime(QCoreApplication::applicationDirPath() +
                          QStringLiteral("/runtime-XXXXXX"));
    if (unprivileged) {
        QCOMPARE(::chown(QFile::encodeName(runtime.path()).constData(), nobody, nobody), 0);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    }
    const QString user = QString::number(nobody);
    SkyvaneRun dialog = unprivileged
                            ? SkyvaneRun(display.name(),
                                         {"--reuid", user, "--regid", user, "--clear-groups",
                                          QStringLiteral(SKYVANE_EXECUTABLE)},
                                         environment, QStringLiteral("setpriv"))
                            : SkyvaneRun(display.name(), {}, environment);
    const QVector<xcb_window_t> shown = x.waitForWindows(dialog.pid(), 1, windowTimeoutMs);
    QCOMPARE(shown.size(), 1);
    QVERIFY(x.waitForDrawn(shown.first(), windowTimeoutMs));
    QVERIFY(x.ping(shown.first(), windowTimeoutMs));
    QVERIFY(xdotool(display.name(), {"key", "space"}));
    QVERIFY(xdotool(display.name(), {"key", "Return"}));
    QTRY_VERIFY_WITH_TIMEOUT(
        dialog.standardError().contains("Skyvane: the settings are not stored: "), windowTimeoutMs);
    QVERIFY2(dialog.standardError().contains(reason.toUtf8()), dialog.standardError().constData());
    QTest::qWait(settleMs);
    QVERIFY2(dialog.isRunning(), "the dialog closed on a choice it could not keep");

    QVERIFY(x.ping(shown.first(), windowTimeoutMs));
    QVERIFY(xdotool(display.name(), {"key", "Escape"}));
    verifyEndsWithSuccess(dialog);

    const QFileInfo left(file);
    switch (place) {
    case Place::Directory:
        QVERIFY(left.isDir());
        break;
    case Place::NamedPipe:
        QVERIFY(!left.isFile() && left.exists());
        break;
    case Place::LinkToDevice:
        QVERIFY(left.isSymLink());
        QVERIFY(QFileInfo(home.filePath(QStringLiteral("null"))).exists() &&
                !QFileInfo(home.filePath(QStringLiteral("null"))).isFile());
        break;
    case Place::NoHome:
        QVERIFY(!left.exists());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/.config/Skyvane")));
        break;
    case Place::ReadOnlyDirectory:
    case Place::ReadOnlyFile: {
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), stored);
        QVERIFY(QFile::setPermissions(directory,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        break;
    }
    }
}

void SettingsFaultsTest::unreadableSettingsReadAsDefault_data()
{
    // Empty for a named pipe in the file's place.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("lineStart");
    QTest::addColumn<QByteArray>("lineEnd");
    const QByteArray neverWritten("is not a value Skyvane writes: it counts as ");
    QTest::newRow("span never written")
        << QByteArray("[General]\nspanScreens=banana\n")
        << QByteArray("Skyvane: spanScreens=banana in ") << neverWritten + "false";
    QTest::newRow("speed out of range") << QByteArray("[General]\nspeed=9\n")
                                        << QByteArray("Skyvane: speed=9 in ") << neverWritten + "1";
    QTest::newRow("frame rate not a number")
        << QByteArray("[General]\nframesPerSecond=fast\n")
        << QByteArray("Skyvane: framesPerSecond=fast in ") << neverWritten + "40";
    QTest::newRow("battery never written")
        << QByteArray("[General]\nslowerOnBattery=1\n")
        << QByteArray("Skyvane: slowerOnBattery=1 in ") << neverWritten + "true";
    QTest::newRow("named pipe") << QByteArray()
                                << QByteArray("Skyvane: the settings cannot be read: ")
                                << QByteArray("Skyvane.conf is not a regular file");
}

// A stored value the program never writes, or a file that is none, reads as the default,
// with one line, and the saver runs as ever: it never waits on the file.
void SettingsFaultsTest::unreadableSettingsReadAsDefault()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, lineStart);
    QFETCH(QByteArray, lineEnd);
    QTemporaryDir config(QCoreApplication::applicationDirPath() + QStringLiteral("/config-XXXXXX"));
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("Skyvane")));
    const QString file = config.filePath(QStringLiteral("Skyvane/Skyvane.conf"));
    if (stored.isEmpty())
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else
        QVERIFY(makeFile(file, stored));
    PrivateDisplay display(QSize(160, 90));
    VERIFY_DISPLAY(display);
    SkyvaneRun saver(display.name(), {QStringLiteral("/s")},
                     withChanges(QProcessEnvironment::systemEnvironment(),
                                 {"XDG_CONFIG_HOME=" + config.path()}));
    QVector<xcb_window_t> windows;
    verifySaverWindows(display.x(), saver, {QRect(0, 0, 160, 90)}, &windows);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(xdotool(display.name(), {"key", "a"}));
    verifyEndsWithSuccess(saver);
    const QList<QByteArray> lines = saver.standardError().split('\n');
    QCOMPARE(std::count_if(lines.begin(), lines.end(),
                           [&](const QByteArray &line) {
                               return line.startsWith(lineStart) && line.endsWith(lineEnd);
                           }),
             1);
}

QTEST_GUILESS_MAIN(SettingsFaultsTest)
#include "tst_settingsfaults.moc"
