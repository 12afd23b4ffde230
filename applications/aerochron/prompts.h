#pragma once
// Every dialog and message box of the main window goes through one Prompts object, so that a test can
// answer them instead of a person. By default the prompts are Qt's own static dialogs and message boxes,
// modal, with the given parent; SetPrompts puts another implementation in their place for the process.
#include <QFileDialog>
#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

class Prompts
{
  public:
    virtual ~Prompts();

    // File and folder dialogs: the chosen name, or an empty text when the dialog was cancelled.
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                                    const QString& filter) = 0;
    // selectedFilter, when given, receives the filter of the type chosen in the dialog.
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                    const QString& filter, QString* selectedFilter = nullptr) = 0;
    virtual QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory,
                                         QFileDialog::Options options) = 0;
    // Runs a dialog object that the caller has set up (for example a QFileDialog whose directory the
    // caller reads afterwards) and returns its result code (QDialog::Accepted or QDialog::Rejected).
    virtual int exec(QDialog& dialog) = 0;
    // Message boxes: the button that was chosen (QMessageBox::NoButton when the box was closed).
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) = 0;
    virtual QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                const QString& text,
                                                QMessageBox::StandardButtons buttons) = 0;
};

// The prompts in use: Qt's unless SetPrompts gave others.
Prompts& GetPrompts();
// Puts prompts in place for the whole process (not owned; nullptr brings Qt's back).
void SetPrompts(Prompts* prompts);
