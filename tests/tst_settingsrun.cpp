#include "SkyvaneRun.h"
#include "XConnection.h"
#include "XServer.h"

#include <QtTest>

// The settings dialog as a user meets it: the real executable on a private X server,
// closed with a real key press.
class SettingsRunTest : public QObject {
    Q_OBJECT

private slots:
    void escapeEndsSettings_data();
    void escapeEndsSettings();
};

void SettingsRunTest::escapeEndsSettings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no argument") << QStringList();
    QTest::newRow("/c:1234") << QStringList{QStringLiteral("/c:1234")};
}

void SettingsRunTest::escapeEndsSettings()
{
    QFETCH(QStringList, arguments);

    XServer server(QSize(800, 600));
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    XConnection x(server.display());
    QVERIFY(x.isValid());

    SkyvaneRun settings(server.display(), arguments);
    const QVector<xcb_window_t> windows = x.waitForWindows(settings.pid(), 1, 20000);
    QCOMPARE(windows.size(), 1);
    const xcb_window_t dialog = windows.first();
    QCOMPARE(x.title(dialog), QStringLiteral("Settings"));
    // A dialog of its own size, not a full-screen window.
    const QRect geometry = x.geometry(dialog);
    QVERIFY2(geometry.width() < 800 && geometry.height() < 600,
             qPrintable(QStringLiteral("%1x%2").arg(geometry.width()).arg(geometry.height())));
    QVERIFY(x.waitForDrawn(dialog, 20000));

    // With no window manager to do it, the test gives the dialog the keyboard.
    QVERIFY(xdotool(server.display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                       QString::number(dialog)}));
    QVERIFY(xdotool(server.display(), {QStringLiteral("key"), QStringLiteral("Escape")}));
    QVERIFY2(settings.waitForExit(20000), settings.standardError().constData());
    QCOMPARE(settings.exitCode(), 0);
}

QTEST_GUILESS_MAIN(SettingsRunTest)
#include "tst_settingsrun.moc"
