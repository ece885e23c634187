#include "SkyvaneRun.h"
#include "XConnection.h"
#include "XServer.h"

#include <QtTest>

// The saver as a user meets it: the real executable on a private X server, real input.
class SaverTest : public QObject {
    Q_OBJECT

private slots:
    void keyPressEndsFullScreenSaver();
};

void SaverTest::keyPressEndsFullScreenSaver()
{
    XServer server(QSize(160, 90));
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    XConnection x(server.display());
    QVERIFY(x.isValid());

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")});
    const QVector<xcb_window_t> windows = x.waitForWindows(saver.pid(), 1, 20000);
    QCOMPARE(windows.size(), 1);
    QCOMPARE(x.geometry(windows.first()), QRect(0, 0, 160, 90));
    QVERIFY(x.atomNames(windows.first(), "_NET_WM_STATE")
                .contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")));
    QVERIFY(x.waitForDrawn(windows.first(), 20000));

    QVERIFY(xdotool(server.display(), {QStringLiteral("key"), QStringLiteral("a")}));
    QVERIFY(saver.waitForExit(5000));
    QCOMPARE(saver.exitCode(), 0);
}

QTEST_GUILESS_MAIN(SaverTest)
#include "tst_saver.moc"
