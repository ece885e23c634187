#include "SpanLayout.h"

#include <QtTest>

// One picture across screens placed anywhere on the desktop: the whole is the smallest
// rectangle around them (every part's size), and each screen's part lies where the screen
// lies in it.
class SpanLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void partsLieWhereScreensLie_data();
    void partsLieWhereScreensLie();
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

QTEST_APPLESS_MAIN(SpanLayoutTest)
#include "tst_spanlayout.moc"
