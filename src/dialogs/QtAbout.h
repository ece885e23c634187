#pragma once

#include <QDialog>

// The modal credits opened from the settings dialog: author, the two links the
// rendering owes to, and a quotation. Built hidden; the opener runs and deletes it.
class QtAbout : public QDialog {
    Q_OBJECT

public:
    explicit QtAbout(QWidget *parent = nullptr);
    ~QtAbout() override;
};
