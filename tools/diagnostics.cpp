// Linked only into the diagnostic executable (diagnostic/Skyvane), never into the one that
// is shipped: it asks for a debug context, prints every message of the GL debug output and
// counts each cloud view's frames on standard error, so that a long run shows GL errors,
// stalls and frame rates. At the process's end it says whether every window it showed was
// deleted: the normal end. Everything is set up from outside the
// views, which know nothing of it.
#include "QtCloud.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QOpenGLContext>
#include <QOpenGLDebugLogger>
#include <QPointer>
#include <QSurfaceFormat>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int defaultReportIntervalMs = 5000;

// Tests that watch drawing stop and start again want reports more often.
int reportIntervalMs()
{
    bool valid = false;
    const int interval = qEnvironmentVariableIntValue("SKYVANE_REPORT_INTERVAL_MS", &valid);
    return valid && interval > 0 ? interval : defaultReportIntervalMs;
}

void print(const QString &line)
{
    std::fprintf(stderr, "Skyvane diagnostics: %s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

// The toolkit's own rendering names source, severity and type, e.g. "HighSeverity",
// "ErrorType", which is what a reader of a long run's output searches for.
QString debugMessageText(const QOpenGLDebugMessage &message)
{
    QString text;
    QDebug(&text).nospace() << message;
    return QStringLiteral("GL debug output: ") + text;
}

// Every window shown during the run; a pointer that is not null at the end is a window
// that was never deleted.
std::vector<QPointer<QWidget>> &shownWindows()
{
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

void noteShownWindow(QWidget *window)
{
    for (const QPointer<QWidget> &shown : shownWindows())
        if (shown == window)
            return;
    shownWindows().emplace_back(window);
}

// Runs once main has returned and the application object is gone, before the statics go.
void reportEnd()
{
    int left = 0;
    for (const QPointer<QWidget> &window : shownWindows())
        left += window ? 1 : 0;
    print(QStringLiteral("at the end: %1 of %2 windows not deleted")
              .arg(left)
              .arg(shownWindows().size()));
}

// Started with the process's static objects, before the toolkit exists.
QElapsedTimer &sinceStart()
{
    static QElapsedTimer clock;
    return clock;
}

class Diagnostics : public QObject {
public:
    Diagnostics() : QObject(QCoreApplication::instance())
    {
        QCoreApplication::instance()->installEventFilter(this);
        auto *reportTimer = new QTimer(this);
        connect(reportTimer, &QTimer::timeout, this, &Diagnostics::reportFrames);
        reportTimer->start(reportIntervalMs());
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &Diagnostics::reportFrames);
        sinceReport.start();
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(object);
            if (widget->isWindow())
                noteShownWindow(widget);
            if (auto *view = qobject_cast<QtCloud *>(widget))
                watch(view);
        }
        return QObject::eventFilter(object, event);
    }

private:
    struct Watched {
        QPointer<QtCloud> view;
        QString name;
        qint64 frames = 0;
        qint64 framesAtReport = 0;
        bool loggerStarted = false;
        bool liveSeen = false;
    };

    void watch(QtCloud *view)
    {
        for (const Watched &watched : views)
            if (watched.view == view)
                return;
        const std::size_t index = views.size();
        views.push_back({view, QStringLiteral("view %1 (%2)")
                                   .arg(index + 1)
                                   .arg(QLatin1String(view->metaObject()->className()))});
        connect(view, &QOpenGLWidget::frameSwapped, this, [this, index] {
            Watched &watched = views[index];
            ++watched.frames;
            if (!watched.liveSeen && watched.view && watched.view->drawsClouds()) {
                watched.liveSeen = true;
                print(QStringLiteral("%1: first live frame %2 ms after the start")
                          .arg(watched.name)
                          .arg(sinceStart().elapsed()));
            }
            if (!watched.loggerStarted) {
                watched.loggerStarted = true;
                // Not while the toolkit composes the window with a context of its own.
                QTimer::singleShot(0, this, [this, index] { startLogger(index); });
            }
        });
    }

    void startLogger(std::size_t index)
    {
        QtCloud *view = views[index].view;
        if (!view || !view->isValid())
            return;
        const QString name = views[index].name;
        view->makeCurrent();
        const QSurfaceFormat format = view->context()->format();
        print(QStringLiteral("%1: OpenGL %2.%3, debug context %4")
                  .arg(name)
                  .arg(format.majorVersion())
                  .arg(format.minorVersion())
                  .arg(format.testOption(QSurfaceFormat::DebugContext) ? "yes" : "no"));
        auto *logger = new QOpenGLDebugLogger(view);
        if (logger->initialize()) {
            connect(logger, &QOpenGLDebugLogger::messageLogged, this,
                    [name](const QOpenGLDebugMessage &message) {
                        print(name + QStringLiteral(": ") + debugMessageText(message));
                    });
            // What the context noted before the logger listened: the set-up and first frames.
            for (const QOpenGLDebugMessage &message : logger->loggedMessages())
                print(name + QStringLiteral(": ") + debugMessageText(message));
            // Each message comes from inside the GL call that caused it.
            logger->startLogging(QOpenGLDebugLogger::SynchronousLogging);
        } else {
            print(name + QStringLiteral(": no GL debug output (KHR_debug) on this context"));
        }
        view->doneCurrent();
    }

    void reportFrames()
    {
        const double seconds = sinceReport.restart() / 1000.0;
        for (Watched &watched : views) {
            const qint64 newFrames = watched.frames - watched.framesAtReport;
            watched.framesAtReport = watched.frames;
            const QString size =
                watched.view
                    ? QStringLiteral("%1x%2").arg(watched.view->width()).arg(watched.view->height())
                    : QStringLiteral("gone");
            const QString scale = watched.view
                                      ? QStringLiteral(", render scale %1, frame interval %2 ms")
                                            .arg(watched.view->renderScale(), 0, 'f', 3)
                                            .arg(watched.view->frameIntervalMs())
                                      : QString();
            print(QStringLiteral("%1 %2: frames %3 in total, %4 in the last %5 s%6")
                      .arg(watched.name, size)
                      .arg(watched.frames)
                      .arg(newFrames)
                      .arg(seconds, 0, 'f', 1)
                      .arg(scale));
        }
    }

    std::vector<Watched> views;
    QElapsedTimer sinceReport;
};

// The views take their format from the default when they are made, and the toolkit reads it
// when it makes its first context: both come after this.
void askForDebugContexts()
{
    sinceStart().start();
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setOption(QSurfaceFormat::DebugContext);
    QSurfaceFormat::setDefaultFormat(format);
}

void startDiagnostics()
{
    new Diagnostics;
    // Made before the end report is registered, so that it goes only after the report.
    shownWindows();
    std::atexit(reportEnd);
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(askForDebugContexts)
Q_COREAPP_STARTUP_FUNCTION(startDiagnostics)
