#include "StillBackground.h"

#include "FirstFrame.h"
#include "WindowSystem.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QWindow>
#include <algorithm>
#include <future>
#include <memory>

namespace {

// The still over a whole window of this size, cut to its shape.
QImage stillCovering(const QSize &size)
{
    return FirstFrame::stretched(FirstFrame::coverSource(FirstFrame::image().size(), size), size,
                                 QImage::Format_RGB32);
}

std::future<QVector<QImage>> preparedStills;

// Each prepared picture serves one window: the X server keeps its own copy, and one for a
// large screen is tens of megabytes.
QImage stillFor(const QSize &size)
{
    static QVector<QImage> prepared;
    if (preparedStills.valid())
        prepared = preparedStills.get();
    for (int i = 0; i < prepared.size(); ++i)
        if (prepared.at(i).size() == size)
            return prepared.takeAt(i);
    return stillCovering(size);
}

} // namespace

void StillBackground::prepare(const QVector<QSize> &sizes)
{
    if (!WindowSystem::paintsBackgrounds() || preparedStills.valid())
        return;
    preparedStills = std::async(std::launch::async, [sizes] {
        // One picture a screen; screens of one size share it.
        QVector<QImage> stills;
        for (const QSize &size : sizes) {
            const auto made =
                std::find_if(stills.begin(), stills.end(),
                             [size](const QImage &still) { return still.size() == size; });
            stills.append(made != stills.end() ? *made : stillCovering(size));
        }
        return stills;
    });
}

bool StillBackground::paintUnder(QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    const QSize size = window->size() * window->devicePixelRatioF();
    if (!handle || !handle->handle() || size.isEmpty() || !WindowSystem::paintsBackgrounds())
        return false;
    const QImage still = stillFor(size);
    if (!WindowSystem::paintBackground(window->winId(), still.width(), still.height(),
                                       reinterpret_cast<const std::uint32_t *>(still.constBits())))
        return false;
    auto *view = qobject_cast<QOpenGLWidget *>(window);
    if (!view)
        return true;
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    *firstFrame = QObject::connect(view, &QOpenGLWidget::frameSwapped, view, [view, firstFrame] {
        QObject::disconnect(*firstFrame);
        WindowSystem::clearBackground(view->winId());
    });
    return true;
}
