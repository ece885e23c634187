#include "WineDisplay.h"

#include <QtTest>
#include <memory>

// The real Skyvane-Setup.exe of the Windows build (scripts/windows), silent, under wine64
// in a prefix of the test's own: what it puts in place, and that its uninstaller takes all
// of it away again, leaving the user's screensaver setting as the installer found it.
// Under wine64 the 64-bit system folder is C:\windows\system32.
class WindowsInstallerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void silentInstallThenUninstall_data();
    void silentInstallThenUninstall();

private:
    // The value of a registry value as `reg query` prints it, or empty when it is not there;
    // with no name, every value of the key as `reg query` lists them.
    QString registryValue(const QString &key, const QString &name);
    void setRegistryValue(const QString &key, const QString &name, const QString &value);
    // Every file and folder under C:, as paths relative to it.
    QStringList files() const;

    std::unique_ptr<WineDisplay> wine;
};

namespace {

const QString setup = QStringLiteral(SKYVANE_WINDOWS_BUILD "/Skyvane-Setup.exe");
const QString uninstallKey =
    QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Skyvane");
const QString desktopKey = QStringLiteral("HKCU\\Control Panel\\Desktop");
const QString userKey = QStringLiteral("HKCU\\Software\\Skyvane\\Skyvane");
const QString installedScr = QStringLiteral("C:\\windows\\system32\\Skyvane.scr");
const QString uninstaller = QStringLiteral("C:\\Program Files\\Skyvane\\Uninstall.exe");
constexpr int wineTimeoutMs = 120000;

} // namespace

void WindowsInstallerTest::initTestCase()
{
    if (!WinePrefix::unavailableReason().isEmpty())
        QSKIP(qPrintable(WinePrefix::unavailableReason()));
    if (!QFileInfo::exists(setup))
        QSKIP(qPrintable(setup + " is not built: scripts/windows builds it"));
    wine = std::make_unique<WineDisplay>(QSize(320, 240));
    VERIFY_WINE_DISPLAY(*wine);
}

QString WindowsInstallerTest::registryValue(const QString &key, const QString &name)
{
    QByteArray output;
    const QStringList arguments =
        name.isEmpty() ? QStringList{QStringLiteral("reg"), QStringLiteral("query"), key}
                       : QStringList{QStringLiteral("reg"), QStringLiteral("query"), key,
                                     QStringLiteral("/v"), name};
    const int code = wine->run(arguments, wineTimeoutMs, &output);
    if (code != 0) {
        // 1 is reg's answer for a key or value that is not there; anything else (-1: killed,
        // or not done in time) says why nothing was read, should a comparison fail on it.
        if (code != 1)
            qWarning("reg query %s %s ended with %d: %s", qPrintable(key), qPrintable(name), code,
                     output.constData());
        return QString();
    }
    if (name.isEmpty())
        return QString::fromUtf8(output);
    // "    NAME    REG_SZ    VALUE"
    const QRegularExpression line(
        QStringLiteral("^\\s*%1\\s+REG_\\w+\\s+(.*)$").arg(QRegularExpression::escape(name)),
        QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(output)).captured(1).trimmed();
}

QStringList WindowsInstallerTest::files() const
{
    QStringList paths;
    const QDir driveC(wine->prefix().driveC());
    QDirIterator entries(driveC.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        paths.append(driveC.relativeFilePath(entries.next()));
    paths.sort();
    return paths;
}

void WindowsInstallerTest::setRegistryValue(const QString &key, const QString &name,
                                            const QString &value)
{
    QByteArray output;
    QVERIFY2(wine->prefix().setRegistryValue(wine->display(), key, name, value, wineTimeoutMs,
                                             &output) == 0,
             output.constData());
}

void WindowsInstallerTest::silentInstallThenUninstall_data()
{
    // The screensaver setting of the user before the installer runs, as values of the
    // desktop key; a fresh system has neither.
    QTest::addColumn<QString>("previousSaver");
    QTest::addColumn<QString>("previousActive");
    QTest::newRow("fresh system") << QString() << QString();
    QTest::newRow("another saver chosen, savers off")
        << QStringLiteral("C:\\windows\\system32\\other.scr") << QStringLiteral("0");
}

void WindowsInstallerTest::silentInstallThenUninstall()
{
    QFETCH(QString, previousSaver);
    QFETCH(QString, previousActive);
    if (!previousSaver.isEmpty())
        setRegistryValue(desktopKey, QStringLiteral("SCRNSAVE.EXE"), previousSaver);
    if (!previousActive.isEmpty())
        setRegistryValue(desktopKey, QStringLiteral("ScreenSaveActive"), previousActive);
    const QString desktopBefore = registryValue(desktopKey, QString());
    QVERIFY(!desktopBefore.isEmpty());
    QCOMPARE(registryValue(desktopKey, QStringLiteral("SCRNSAVE.EXE")), previousSaver);
    const QStringList before = files();

    QByteArray output;
    QCOMPARE(wine->run({setup, QStringLiteral("/S")}, wineTimeoutMs, &output), 0);
    wine->prefix().waitForPrograms();
    QVERIFY(QFileInfo(wine->prefix().driveC() + "/windows/system32/Skyvane.scr").size() > 1000000);
    // A silent install makes Skyvane the current screensaver, as the page's default does.
    QCOMPARE(registryValue(desktopKey, QStringLiteral("SCRNSAVE.EXE")), installedScr);
    QCOMPARE(registryValue(desktopKey, QStringLiteral("ScreenSaveActive")), QStringLiteral("1"));
    QCOMPARE(registryValue(uninstallKey, QStringLiteral("DisplayName")),
             QStringLiteral("Skyvane screensaver"));
    QCOMPARE(registryValue(uninstallKey, QStringLiteral("UninstallString")),
             '"' + uninstaller + '"');
    QCOMPARE(registryValue(uninstallKey, QStringLiteral("QuietUninstallString")),
             '"' + uninstaller + "\" /S");
    QCOMPARE(registryValue(uninstallKey, QStringLiteral("DisplayIcon")), installedScr);
    // The user's choices, as the settings dialog stores them.
    for (const auto &[name, value] :
         {std::pair{"spanScreens", "true"}, std::pair{"speed", "2"},
          std::pair{"framesPerSecond", "20"}, std::pair{"slowerOnBattery", "false"}})
        setRegistryValue(userKey, QLatin1String(name), QLatin1String(value));

    // The uninstaller runs from a copy of itself in the temporary folder, so that it can
    // remove its own file; wait for that copy too.
    QCOMPARE(wine->run({uninstaller, QStringLiteral("/S")}, wineTimeoutMs, &output), 0);
    wine->prefix().waitForPrograms();
    QCOMPARE(registryValue(desktopKey, QString()), desktopBefore);
    QVERIFY(registryValue(uninstallKey, QString()).isEmpty());
    QVERIFY(registryValue(QStringLiteral("HKCU\\Software\\Skyvane"), QString()).isEmpty());

    // That copy is removed when Windows starts next, as the uninstaller asked: a restart of
    // the prefix does the same.
    QCOMPARE(wine->run({QStringLiteral("wineboot"), QStringLiteral("-r")}, wineTimeoutMs, &output),
             0);
    wine->prefix().waitForPrograms();
    const QStringList left = files();
    // The installer system's own, which it cannot remove while the copy runs from it: an
    // empty folder in the user's temporary folder.
    const QRegularExpression uninstallerFolder(
        QStringLiteral("^users/[^/]+/Temp/~nsu[^/]*\\.tmp$"));
    QStringList added;
    for (const QString &path : left) {
        const bool emptyUninstallerFolder = uninstallerFolder.match(path).hasMatch() &&
                                            QDir(wine->prefix().driveC() + '/' + path)
                                                .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot);
        if (!before.contains(path) && !emptyUninstallerFolder)
            added.append(path);
    }
    QStringList removed;
    for (const QString &path : before) {
        if (!left.contains(path))
            removed.append(path);
    }
    QVERIFY2(added.isEmpty(), qPrintable("left behind: " + added.join(", ")));
    QVERIFY2(removed.isEmpty(), qPrintable("removed: " + removed.join(", ")));
}

QTEST_GUILESS_MAIN(WindowsInstallerTest)
#include "tst_windows_installer.moc"
