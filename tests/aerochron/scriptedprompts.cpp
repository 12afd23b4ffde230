/*
 * Answers the program's prompts from three queues: file names, buttons and dialog functions. Each
 * prompt is recorded, then takes the front answer of its queue; an empty queue raises the
 * unexpected count and gives the cancelled answer. The three file and folder prompts share one
 * queue, as do questions and messages, so answers must be added in the order the prompts will
 * appear.
 */
#include "scriptedprompts.h"

#include <QDialog>

namespace aerochron::test
{
ScriptedPrompts::ScriptedPrompts() { SetPrompts(this); }

// Sets null and does not put an earlier object back, so lifetimes must not overlap.
ScriptedPrompts::~ScriptedPrompts() { SetPrompts(nullptr); }

QString ScriptedPrompts::NextFileName(const QString& kind, const QString& caption, const QString& text)
{
    asked.push_back({kind, caption, text});
    if (fileNames.empty())
    {
        ++unexpected;
        return QString();
    }
    QString name = fileNames.front();
    fileNames.pop_front();
    return name;
}

QMessageBox::StandardButton ScriptedPrompts::NextButton(const QString& kind, const QString& caption,
                                                        const QString& text)
{
    asked.push_back({kind, caption, text});
    if (buttons.empty())
    {
        ++unexpected;
        return QMessageBox::Cancel;
    }
    const QMessageBox::StandardButton button = buttons.front();
    buttons.pop_front();
    return button;
}

QString ScriptedPrompts::getOpenFileName(QWidget*, const QString& caption, const QString&, const QString& filter)
{
    return NextFileName("open", caption, filter);
}

QString ScriptedPrompts::getSaveFileName(QWidget*, const QString& caption, const QString&, const QString& filter,
                                         QString* selectedFilter)
{
    // The person keeps the dialog's first type.
    if (selectedFilter)
        *selectedFilter = filter.section(";;", 0, 0);
    return NextFileName("save", caption, filter);
}

QString ScriptedPrompts::getExistingDirectory(QWidget*, const QString& caption, const QString&, QFileDialog::Options)
{
    return NextFileName("directory", caption, QString());
}

int ScriptedPrompts::exec(QDialog& dialog)
{
    // Recorded before the answer runs, so the caption is the title the dialog had on entry.
    asked.push_back({"dialog", dialog.windowTitle(), QString()});
    if (dialogs.empty())
    {
        ++unexpected;
        return QDialog::Rejected;
    }
    // Moved out and removed before it runs, so a dialog opened from inside the answer takes the
    // next one in the queue.
    const std::function<int(QDialog&)> answer = std::move(dialogs.front());
    dialogs.pop_front();
    return answer(dialog);
}

QMessageBox::StandardButton ScriptedPrompts::question(QWidget*, const QString& title, const QString& text,
                                                      QMessageBox::StandardButtons, QMessageBox::StandardButton)
{
    return NextButton("question", title, text);
}

QMessageBox::StandardButton ScriptedPrompts::message(QMessageBox::Icon icon, QWidget*, const QString& title,
                                                     const QString& text, QMessageBox::StandardButtons)
{
    // Any icon other than critical or warning, QMessageBox::Question included, is recorded as
    // "information".
    const char* kind = icon == QMessageBox::Critical  ? "critical"
                       : icon == QMessageBox::Warning ? "warning"
                                                      : "information";
    return NextButton(kind, title, text);
}
} // namespace aerochron::test
