#include "SaverChecks.h"
#include "SkyvaneRun.h"
#include "XConnection.h"
#include "XServer.h"

#include <QtTest>
#include <cstdlib>

// The saver run on its own holds the keyboard: a key ends it even while another
// program's window has the focus.
class InputGrabTest : public QObject {
    Q_OBJECT

private slots:
    void keyEndsSaverWhileAnotherWindowHasFocus();
    void runsOnWhenAnotherProgramHoldsKeyboard();
};

void InputGrabTest::keyEndsSaverWhileAnotherWindowHasFocus()
{
    const XServer server(QSize(160, 90));
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    XConnection x(server.display());
    QVERIFY(x.isValid());
    QVERIFY(x.setKeyRepeat(false));

    // Another program's window, there before the saver starts.
    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    other.setProcessEnvironment(environment);
    other.start(QStringLiteral("xmessage"),
                {"-name", "skyvane-other", "-geometry", "40x20+10+10", "focus here"});
    QVERIFY(xdotool(server.display(), {"search", "--sync", "--classname", "skyvane-other"}));

    SkyvaneRun saver(server.display(), {QStringLiteral("/s")});
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, {x.geometry(x.root())}, &windows);
    if (QTest::currentTestFailed())
        return;

    // Where the saver's grab failed, the key would go to the focused window.
    QTRY_VERIFY2_WITH_TIMEOUT(x.heldByAnotherClient(XCB_KEY_RELEASE), "the saver holds no keyboard",
                              windowTimeoutMs);
    // Asked again where it failed: xdotool's search walks every window, and fails on one
    // that goes meanwhile, as the toolkit's short-lived helper windows do while the saver
    // starts (seen once in a whole suite's run).
    QTRY_VERIFY_WITH_TIMEOUT(xdotool(server.display(), {"search", "--classname", "skyvane-other",
                                                        "windowfocus", "--sync"}),
                             windowTimeoutMs);
    QVERIFY(xdotool(server.display(), {"key", "a"}));
    verifyEndsWithSuccess(saver);
    other.kill();
    other.waitForFinished();
}

void InputGrabTest::runsOnWhenAnotherProgramHoldsKeyboard()
{
    const XServer server(QSize(160, 90));
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    XConnection x(server.display());
    QVERIFY(x.isValid());
    const auto grab =
        xcb_grab_keyboard_reply(x.handle(),
                                xcb_grab_keyboard(x.handle(), false, x.root(), XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr);
    QVERIFY(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
    std::free(grab);

    // The saver gives up its grab after a few seconds and runs on: a click still ends it.
    SkyvaneRun saver(server.display(), {QStringLiteral("/s")});
    QVector<xcb_window_t> windows;
    verifySaverWindows(x, saver, {x.geometry(x.root())}, &windows);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(xdotool(server.display(), {"click", "1"}));
    verifyEndsWithSuccess(saver);
}

QTEST_GUILESS_MAIN(InputGrabTest)
#include "tst_inputgrab.moc"
