#include "SpanLayout.h"
#include "WindowLayout.h"

#include <QtTest>

// One picture across screens placed anywhere on the desktop: the whole is the smallest
// rectangle around them (every part's size), and each screen's part lies where the screen
// lies in it. Which windows the saver makes for the screens, and the part each one shows.
class SpanLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void partsLieWhereScreensLie_data();
    void partsLieWhereScreensLie();
    void windowsCoverScreens_data();
    void windowsCoverScreens();
};

Q_DECLARE_METATYPE(SpanLayout::Part)
using Parts = QVector<SpanLayout::Part>;

void SpanLayoutTest::partsLieWhereScreensLie_data()
{
    QTest::addColumn<QVector<QRect>>("screens");
    QTest::addColumn<Parts>("parts");

    const QRect hd(0, 0, 1920, 1080);
    QTest::newRow("one screen: its own picture")
        << QVector<QRect>{hd} << Parts{{QPoint(0, 0), QSize(1920, 1080)}};
    QTest::newRow("side by side") << QVector<QRect>{hd, hd.translated(1920, 0)}
                                  << Parts{{QPoint(0, 0), QSize(3840, 1080)},
                                           {QPoint(1920, 0), QSize(3840, 1080)}};
    QTest::newRow("stacked, the lower one smaller")
        << QVector<QRect>{hd, QRect(320, 1080, 1280, 720)}
        << Parts{{QPoint(0, 0), QSize(1920, 1800)}, {QPoint(320, 1080), QSize(1920, 1800)}};
    // Desktops may start left of and above the primary screen; the gap is not shown.
    QTest::newRow("left of the origin, offset, with a gap")
        << QVector<QRect>{QRect(-1280, 200, 1280, 1024), hd.translated(100, 0)}
        << Parts{{QPoint(0, 200), QSize(3300, 1224)}, {QPoint(1380, 0), QSize(3300, 1224)}};
    QTest::newRow("three, one turned upright")
        << QVector<QRect>{QRect(0, 0, 1080, 1920), hd.translated(1080, 420),
                          hd.translated(3000, 420)}
        << Parts{{QPoint(0, 0), QSize(4920, 1920)},
                 {QPoint(1080, 420), QSize(4920, 1920)},
                 {QPoint(3000, 420), QSize(4920, 1920)}};
    // The same screen twice, as mirrored outputs report it: one part.
    QTest::newRow("mirrored") << QVector<QRect>{hd, hd}
                              << Parts{{QPoint(0, 0), QSize(1920, 1080)},
                                       {QPoint(0, 0), QSize(1920, 1080)}};
}

void SpanLayoutTest::partsLieWhereScreensLie()
{
    QFETCH(QVector<QRect>, screens);
    QFETCH(Parts, parts);

    const SpanLayout layout(screens);
    for (int i = 0; i < screens.size(); ++i) {
        const SpanLayout::Part part = layout.partUnder(screens.at(i));
        QCOMPARE(part.offset, parts.at(i).offset);
        QCOMPARE(part.whole, parts.at(i).whole);
        // Every part lies within the picture: no pixel of any screen is left undefined.
        QVERIFY(QRect(QPoint(), part.whole).contains(QRect(part.offset, screens.at(i).size())));
    }
}

namespace {

using Screens = QVector<WindowLayout::Screen>;
// Each screen's windows, one line each: "WxH+X+Y" where it goes, and where it shows a part of a
// larger picture " part X,Y of WxH".
using Described = QVector<QStringList>;

QString described(const WindowLayout::Window &window)
{
    const QRect &g = window.geometry;
    QString line = QString::asprintf("%dx%d%+d%+d", g.width(), g.height(), g.x(), g.y());
    if (window.part)
        line += QStringLiteral(" part %1,%2 of %3x%4")
                    .arg(window.part->offset.x())
                    .arg(window.part->offset.y())
                    .arg(window.part->whole.width())
                    .arg(window.part->whole.height());
    return line;
}

} // namespace

Q_DECLARE_METATYPE(WindowLayout::Screen)

void SpanLayoutTest::windowsCoverScreens_data()
{
    QTest::addColumn<Screens>("screens");
    QTest::addColumn<int>("largestSide");
    QTest::addColumn<bool>("spanScreens");
    QTest::addColumn<Described>("windows");

    const WindowLayout::Screen hd{QRect(0, 0, 1920, 1080), 1.0};
    const WindowLayout::Screen right{QRect(1920, 0, 1280, 1024), 1.0};
    QTest::newRow("two screens, each its own picture")
        << Screens{hd, right} << 16384 << false
        << Described{{"1920x1080+0+0"}, {"1280x1024+1920+0"}};
    QTest::newRow("two screens, one picture")
        << Screens{hd, right} << 16384 << true
        << Described{{"1920x1080+0+0 part 0,0 of 3200x1080"},
                     {"1280x1024+1920+0 part 1920,0 of 3200x1080"}};
    // The largest side counts in device pixels: 2000 logical pixels at ratio 2 need two.
    const WindowLayout::Screen large{QRect(0, 0, 2000, 2000), 2.0};
    QTest::newRow("a screen beyond the largest framebuffer: tiles of one picture")
        << Screens{large} << 3000 << false
        << Described{{"1000x1000+0+0 part 0,0 of 4000x4000",
                      "1000x1000+1000+0 part 2000,0 of 4000x4000",
                      "1000x1000+0+1000 part 0,2000 of 4000x4000",
                      "1000x1000+1000+1000 part 2000,2000 of 4000x4000"}};
    QTest::newRow("tiles of screens side by side, one picture")
        << Screens{WindowLayout::Screen{QRect(-1200, 0, 1200, 300), 1.0}, hd} << 1000 << true
        << Described{
               {"600x300-1200+0 part 0,0 of 3120x1080", "600x300-600+0 part 600,0 of 3120x1080"},
               {"960x540+0+0 part 1200,0 of 3120x1080", "960x540+960+0 part 2160,0 of 3120x1080",
                "960x540+0+540 part 1200,540 of 3120x1080",
                "960x540+960+540 part 2160,540 of 3120x1080"}};
    // Without a framebuffer to draw (no OpenGL for the clouds) one window covers any screen.
    QTest::newRow("no framebuffer") << Screens{large} << 0 << false << Described{{"2000x2000+0+0"}};
}

void SpanLayoutTest::windowsCoverScreens()
{
    QFETCH(Screens, screens);
    QFETCH(int, largestSide);
    QFETCH(bool, spanScreens);
    QFETCH(Described, windows);

    const QVector<QVector<WindowLayout::Window>> layout =
        WindowLayout::windowsOver(screens, largestSide, spanScreens);
    QCOMPARE(layout.size(), screens.size());
    for (int screen = 0; screen < layout.size(); ++screen) {
        QStringList lines;
        QRegion covered;
        for (const WindowLayout::Window &window : layout.at(screen)) {
            lines.append(described(window));
            // The windows of a screen cover it without overlapping one another.
            QVERIFY(!covered.intersects(window.geometry));
            covered += window.geometry;
        }
        QCOMPARE(lines, windows.at(screen));
        QCOMPARE(covered, QRegion(screens.at(screen).geometry));
    }
}

QTEST_APPLESS_MAIN(SpanLayoutTest)
#include "tst_spanlayout.moc"
