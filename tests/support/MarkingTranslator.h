#pragma once

#include <QString>
#include <QTranslator>

// A translation that exists only in tests: every text comes back prefixed with its
// translation context, "[QtSettings] Settings", so a test sees which texts were sent
// for translation, in which context, and that the rest of the sentence is kept.
class MarkingTranslator : public QTranslator {
public:
    static QString marked(const char *context, const QString &text)
    {
        return QStringLiteral("[%1] ").arg(QLatin1String(context)) + text;
    }

    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char * = nullptr,
                      int = -1) const override
    {
        return marked(context, QString::fromUtf8(sourceText));
    }
};
