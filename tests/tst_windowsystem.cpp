#include "HostWindow.h"
#include "PrivateDisplay.h"
#include "WindowSystem.h"

#include <QtTest>
#include <cstdlib>
#include <memory>

// The window-system layer's operations on their own, against windows of another client
// on a private X server.
class WindowSystemTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void existsExactlyForWindows_data();
    void existsExactlyForWindows();
    void clientSizeFollowsWindow();
    void rootWindowIsScreensRoot();

private:
    std::unique_ptr<PrivateDisplay> display;
};

void WindowSystemTest::initTestCase()
{
    QCOMPARE(WindowSystem::kind, WindowSystem::Kind::X11);
    display = std::make_unique<PrivateDisplay>(QSize(160, 90));
    VERIFY_DISPLAY(*display);
    // The layer opens its own connection to $DISPLAY on first use.
    qputenv("DISPLAY", display->name().toLocal8Bit());
}

void WindowSystemTest::existsExactlyForWindows_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("canHold");

    QTest::newRow("live window") << "live" << true << true;
    // It exists, but a window inside it would show nowhere.
    QTest::newRow("input-only window") << "input-only" << true << false;
    QTest::newRow("destroyed window") << "destroyed" << false << false;
    // A pixmap is a drawable with a geometry, but no window.
    QTest::newRow("pixmap") << "pixmap" << false << false;
    QTest::newRow("0") << "0" << false << false;
    QTest::newRow("beyond 32 bits") << "beyond" << false << false;
    QTest::newRow("never created") << "never" << false << false;
}

void WindowSystemTest::existsExactlyForWindows()
{
    QFETCH(QString, what);
    QFETCH(bool, exists);
    QFETCH(bool, canHold);

    HostWindow window(display->name(), QRect(0, 0, 20, 10),
                      what == QLatin1String("input-only") ? HostWindow::Kind::InputOnly
                                                          : HostWindow::Kind::Drawable);
    QVERIFY(window.isValid());
    WindowSystem::Handle handle = window.id();
    if (what == QLatin1String("destroyed")) {
        window.destroy();
    } else if (what == QLatin1String("pixmap")) {
        handle = xcb_generate_id(display->x().handle());
        xcb_create_pixmap(display->x().handle(), 24, xcb_pixmap_t(handle), display->x().root(), 4,
                          4);
        std::free(xcb_get_input_focus_reply(display->x().handle(),
                                            xcb_get_input_focus(display->x().handle()), nullptr));
    } else if (what == QLatin1String("0")) {
        handle = 0;
    } else if (what == QLatin1String("beyond")) {
        handle = (WindowSystem::Handle(1) << 32) | window.id();
    } else if (what == QLatin1String("never")) {
        // The top of this client's id range, far beyond the few ids it has used.
        handle = window.id() | 0x1ffff;
    }
    QCOMPARE(WindowSystem::exists(handle), exists);
    QCOMPARE(WindowSystem::canHoldWindows(handle), canHold);
    // Asked again, the answer is the same: a missing window broke nothing.
    QCOMPARE(WindowSystem::exists(handle), exists);
    QCOMPARE(WindowSystem::exists(window.id()), what != QLatin1String("destroyed"));
}

void WindowSystemTest::clientSizeFollowsWindow()
{
    HostWindow window(display->name(), QRect(5, 6, 70, 40));
    QVERIFY(window.isValid());
    QCOMPARE(WindowSystem::clientSize(window.id()).width, 70);
    QCOMPARE(WindowSystem::clientSize(window.id()).height, 40);

    window.resize(QSize(33, 22));
    QCOMPARE(WindowSystem::clientSize(window.id()).width, 33);
    QCOMPARE(WindowSystem::clientSize(window.id()).height, 22);

    window.destroy();
    QCOMPARE(WindowSystem::clientSize(window.id()).width, 0);
    QCOMPARE(WindowSystem::clientSize(window.id()).height, 0);
    QCOMPARE(WindowSystem::clientSize(0).width, 0);
}

void WindowSystemTest::rootWindowIsScreensRoot()
{
    QCOMPARE(WindowSystem::rootWindow(), WindowSystem::Handle(display->x().root()));
    QVERIFY(WindowSystem::exists(WindowSystem::rootWindow()));
    QCOMPARE(WindowSystem::clientSize(WindowSystem::rootWindow()).width, 160);
    QCOMPARE(WindowSystem::clientSize(WindowSystem::rootWindow()).height, 90);
}

QTEST_GUILESS_MAIN(WindowSystemTest)
#include "tst_windowsystem.moc"
