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
    void foreignFileKeptAsideOnOk_data();
    void foreignFileKeptAsideOnOk();
    void dialogFitsSmallScreen();
};

namespace {

// The unprivileged user that read-only places hold back; root may write anywhere.
constexpr uid_t nobody = 65534;

enum class Place {
    Directory,
    DirectoryIsFile,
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

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files in the settings file's place that are no settings of the program's, though the
// toolkit's reader takes each: bytes of no text, the settings in UTF-16 as some editors
// save them, and ten megabytes of them (which the reader took a while over at every start).
// Made by the test itself: ten megabytes in a row's data would stay for the whole run.
const QStringList foreignFiles{"binary", "UTF-16", "10 MB"};

QByteArray foreignFile(const QString &kind)
{
    const QByteArray settings("[General]\nspeed=2\nspanScreens=true\n");
    QByteArray content;
    if (kind == QLatin1String("binary")) {
        for (int i = 0; i < 4096; ++i)
            content.append(char((i * 151 + 7) % 256));
    } else if (kind == QLatin1String("UTF-16")) {
        content = "\xff\xfe";
        for (const char character : settings)
            content.append(character).append('\0');
    } else {
        content = settings;
        while (content.size() < 10 * 1024 * 1024)
            content.append("; a comment line that makes the file far larger than settings are\n");
    }
    return content;
}

} // namespace

Q_DECLARE_METATYPE(Place)

void SettingsFaultsTest::dialogSaysWhatIsNotStored_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<QString>("reason");
    QTest::newRow("directory") << Place::Directory << QStringLiteral("is not a regular file");
    QTest::newRow("its directory a file")
        << Place::DirectoryIsFile << QStringLiteral("Skyvane is not a directory");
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
    case Place::DirectoryIsFile:
        QVERIFY(QDir().rmdir(directory));
        QVERIFY(makeFile(directory, stored));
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
    case Place::DirectoryIsFile:
        QCOMPARE(fileContent(directory), stored);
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
    // Empty for a named pipe in the file's place, a kind's name for a foreign file; an
    // empty line for none said.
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
    for (const QString &kind : foreignFiles)
        QTest::newRow(qPrintable(kind))
            << kind.toUtf8() << QByteArray("Skyvane: ") << QByteArray("stores new ones");
    // XScreenSaver's way of writing 1.5 in some locales, which the reader takes for a list.
    QTest::newRow("comma in speed")
        << QByteArray("[General]\nspeed=1,5\n") << QByteArray() << QByteArray();
}

// A stored value the program never writes, or a file that is none, reads as the default,
// with one line, and the saver runs as ever: it never waits on the file.
void SettingsFaultsTest::unreadableSettingsReadAsDefault()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, lineStart);
    QFETCH(QByteArray, lineEnd);
    if (foreignFiles.contains(QString::fromUtf8(stored)))
        stored = foreignFile(QString::fromUtf8(stored));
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
    const QByteArray errors = saver.standardError();
    if (lineEnd.isEmpty()) {
        QVERIFY2(errors.isEmpty(), errors.constData());
    } else {
        const QList<QByteArray> lines = errors.split('\n');
        QVERIFY2(std::count_if(lines.begin(), lines.end(),
                               [&](const QByteArray &line) {
                                   return line.startsWith(lineStart) && line.endsWith(lineEnd);
                               }) == 1,
                 errors.constData());
    }
    // The saver never writes the settings.
    if (!stored.isEmpty())
        QCOMPARE(fileContent(file), stored);
}

namespace {

// Starts the dialog with its settings under config and waits until its window is drawn and
// answers; window is then that window.
void startDialog(PrivateDisplay &display, const QString &config,
                 std::unique_ptr<SkyvaneRun> *dialog, xcb_window_t *window)
{
    XConnection &x = display.x();
    QVERIFY(x.setKeyRepeat(false));
    *dialog = std::make_unique<SkyvaneRun>(
        display.name(), QStringList(),
        withChanges(QProcessEnvironment::systemEnvironment(), {"XDG_CONFIG_HOME=" + config}));
    const QVector<xcb_window_t> shown = x.waitForWindows((*dialog)->pid(), 1, windowTimeoutMs);
    QCOMPARE(shown.size(), 1);
    QVERIFY(x.waitForDrawn(shown.first(), windowTimeoutMs));
    QVERIFY(x.ping(shown.first(), windowTimeoutMs));
    *window = shown.first();
}

} // namespace

void SettingsFaultsTest::foreignFileKeptAsideOnOk_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : foreignFiles)
        QTest::newRow(qPrintable(kind)) << kind;
}

// The dialog opens on the defaults, with the line; OK stores the choices in a new file and
// keeps the foreign one aside whole, and says so: nothing merged into it, nothing lost.
void SettingsFaultsTest::foreignFileKeptAsideOnOk()
{
    QFETCH(QString, kind);
    QTemporaryDir config(QCoreApplication::applicationDirPath() + QStringLiteral("/config-XXXXXX"));
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("Skyvane")));
    const QString file = config.filePath(QStringLiteral("Skyvane/Skyvane.conf"));
    const QByteArray foreign = foreignFile(kind);
    QVERIFY(makeFile(file, foreign));

    PrivateDisplay display(QSize(640, 480));
    VERIFY_DISPLAY(display);
    std::unique_ptr<SkyvaneRun> dialog;
    xcb_window_t window = XCB_WINDOW_NONE;
    startDialog(display, config.path(), &dialog, &window);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(fileContent(file), foreign);
    QVERIFY(xdotool(display.name(), {"key", "Return"}));
    verifyEndsWithSuccess(*dialog);

    const QByteArray errors = dialog->standardError();
    QVERIFY2(errors.startsWith("Skyvane: " + QFile::encodeName(file) +
                               " is not a settings file Skyvane can read (") &&
                 errors.count('\n') == 2 &&
                 errors.contains(" it is kept as " + QFile::encodeName(file) + ".unreadable,"),
             errors.constData());
    QCOMPARE(fileContent(file + QStringLiteral(".unreadable")), foreign);
    const QSettings stored(file, QSettings::IniFormat);
    QCOMPARE(stored.status(), QSettings::NoError);
    QCOMPARE(stored.value(QStringLiteral("speed")).toString(), QStringLiteral("1"));
    QCOMPARE(QDir(config.filePath(QStringLiteral("Skyvane"))).entryList(QDir::Files).size(), 2);
}

// On a 640x360 screen the dialog fits, OK and About with it (its choices beside the picture),
// and so it does once it says that the choices are not kept: it grows for the message, as far
// as the screen lets it, and its picture gives up the rest (once it shrank to two thirds of
// the screen, and the picture to an empty strip under overlapping labels).
void SettingsFaultsTest::dialogFitsSmallScreen()
{
    QTemporaryDir config(QCoreApplication::applicationDirPath() + QStringLiteral("/config-XXXXXX"));
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("Skyvane/Skyvane.conf")));
    const QRect screen(0, 0, 640, 360);
    PrivateDisplay display(screen.size());
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();
    std::unique_ptr<SkyvaneRun> dialog;
    xcb_window_t window = XCB_WINDOW_NONE;
    startDialog(display, config.path(), &dialog, &window);
    if (QTest::currentTestFailed())
        return;
    QTest::qWait(settleMs);
    const QRect first = x.geometry(window);
    QVERIFY2(screen.contains(first), qPrintable(QStringLiteral("%1x%2+%3+%4")
                                                    .arg(first.width())
                                                    .arg(first.height())
                                                    .arg(first.x())
                                                    .arg(first.y())));
    QVERIFY(xdotool(display.name(), {"key", "Return"}));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->standardError().contains("the settings are not stored"),
                             windowTimeoutMs);
    QVERIFY(x.ping(window, windowTimeoutMs));
    QTest::qWait(settleMs);
    const QRect second = x.geometry(window);
    QVERIFY2(
        screen.contains(second) && second.height() >= first.height(),
        qPrintable(QStringLiteral("%1 high, then %2").arg(first.height()).arg(second.height())));
    QVERIFY(xdotool(display.name(), {"key", "Escape"}));
    verifyEndsWithSuccess(*dialog);
}

QTEST_GUILESS_MAIN(SettingsFaultsTest)
#include "tst_settingsfaults.moc"
