#pragma once

#include <QDate>
#include <QDialog>

// The window shown when the program is started without a saver switch: when and
// where it runs, a live cloud view, a link to a tune, and the About dialog.
class QtSettings : public QDialog {
    Q_OBJECT

public:
    explicit QtSettings(QWidget *parent = nullptr);
    ~QtSettings() override;

    // The day this program was compiled; invalid if the compiler's date text is
    // not of the form "Mmm dd yyyy".
    QDate buildDate() const;

    // "Oct 13 2020" or "Dec  5 2026" as a date: English month abbreviation, day,
    // four-digit year. Anything else gives an invalid date.
    static QDate parseCompileDate(const QString &text);
    // The date line for a program built on `build`, as seen on `today`, with the
    // names of the system locale and the sentence in the installed translation.
    static QString buildDateText(const QDate &build, const QDate &today);

private:
    // Fixes the dialog at its preferred size where its screen has room for it; on a smaller
    // screen the picture gives up what is missing, down to its smallest size, so that the
    // buttons stay on the screen and nothing overlaps.
    void fitScreen();
    // Where one column is taller than the screen: the choices beside the picture.
    void placeChoicesBeside();

    // The cloud view, or the still in its place.
    QWidget *picture = nullptr;
};
