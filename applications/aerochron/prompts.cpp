/*
 * Keeps one process-wide pointer to the prompts in use and supplies the default ones, which pass
 * calls on to Qt. GetPrompts reads the pointer anew each time, so the next caller after SetPrompts
 * gets the replacement.
 */
#include "prompts.h"

#include <QDialog>

Prompts::~Prompts() = default;

namespace
{
class QtPrompts final : public Prompts
{
  public:
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                            const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, directory, filter);
    }
    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                            const QString& filter, QString* selectedFilter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, directory, filter, selectedFilter);
    }
    QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory,
                                 QFileDialog::Options options) override
    {
        return QFileDialog::getExistingDirectory(parent, caption, directory, options);
    }
    // Blocks in the dialog's own event loop until it is closed.
    int exec(QDialog& dialog) override { return dialog.exec(); }
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    }
    QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons) override
    {
        // Icons without a case of their own, NoIcon among them, are shown as an information box.
        switch (icon)
        {
        case QMessageBox::Critical:
            return QMessageBox::critical(parent, title, text, buttons);
        case QMessageBox::Warning:
            return QMessageBox::warning(parent, title, text, buttons);
        case QMessageBox::Question:
            return QMessageBox::question(parent, title, text, buttons);
        default:
            return QMessageBox::information(parent, title, text, buttons);
        }
    }
};

// Lives as long as the process, so current can fall back to it at any time.
QtPrompts qtPrompts;
Prompts* current = &qtPrompts;
} // namespace

Prompts& GetPrompts()
{
    // Fetch the reference for each use: a kept one still names the old object after SetPrompts.
    return *current;
}

void SetPrompts(Prompts* prompts)
{
    // A replacement must stay alive until another call here takes it out of use.
    current = prompts ? prompts : &qtPrompts;
}
