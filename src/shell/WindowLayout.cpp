#include "WindowLayout.h"

namespace {

// The device pixels a full-screen window on the screen draws, where the screen lies on the
// desktop: the toolkit keeps a screen's top left in device pixels also when it scales.
QRect deviceGeometry(const WindowLayout::Screen &screen)
{
    return QRect(screen.geometry.topLeft(), screen.geometry.size() * screen.devicePixelRatio);
}

// The parts of a screen that a window each covers, in the screen's own logical coordinates.
QVector<QRect> tilesOf(const WindowLayout::Screen &screen, int largestSide)
{
    const QRect whole(QPoint(), screen.geometry.size());
    const QSize device = deviceGeometry(screen).size();
    if (largestSide <= 0 || (device.width() <= largestSide && device.height() <= largestSide))
        return {whole};
    const int columns = (device.width() + largestSide - 1) / largestSide;
    const int rows = (device.height() + largestSide - 1) / largestSide;
    QVector<QRect> tiles;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QPoint topLeft(whole.width() * column / columns, whole.height() * row / rows);
            const QPoint end(whole.width() * (column + 1) / columns,
                             whole.height() * (row + 1) / rows);
            tiles.append(QRect(topLeft, end - QPoint(1, 1)));
        }
    }
    return tiles;
}

} // namespace

QVector<QVector<WindowLayout::Window>> WindowLayout::windowsOver(const QVector<Screen> &screens,
                                                                 int largestSide, bool spanScreens)
{
    QVector<QRect> devices;
    for (const Screen &screen : screens)
        devices.append(deviceGeometry(screen));
    const SpanLayout span(devices);

    QVector<QVector<Window>> layout;
    for (const Screen &screen : screens) {
        const QRect device = deviceGeometry(screen);
        const QVector<QRect> tiles = tilesOf(screen, largestSide);
        QVector<Window> windows;
        if (tiles.size() == 1 && !spanScreens) {
            windows.append({screen.geometry, std::nullopt});
        } else {
            // Spanning, each screen shows its part of the picture around all screens; else
            // its own picture, which its tiles share.
            const SpanLayout::Part part =
                spanScreens ? span.partUnder(device) : SpanLayout::Part{QPoint(), device.size()};
            for (const QRect &tile : tiles) {
                const QPoint tileOffset = tile.topLeft() * screen.devicePixelRatio;
                windows.append({tiles.size() == 1 ? screen.geometry
                                                  : tile.translated(screen.geometry.topLeft()),
                                SpanLayout::Part{part.offset + tileOffset, part.whole}});
            }
        }
        layout.append(windows);
    }
    return layout;
}
