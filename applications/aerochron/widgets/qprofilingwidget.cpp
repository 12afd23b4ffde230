/*
 * Puts a profiler's text report into a read-only text view. Both updateFrom overloads reduce their
 * interface to a string, empty for null, and Show writes it only when it differs from what is
 * displayed.
 */
#include "qprofilingwidget.h"

#include "platform/base/profilinginterface.h"
#include "platform/crossplatform/gpuprofiler.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

QProfilingWidget::QProfilingWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view = new QPlainTextEdit(this);
    view->setObjectName("report");
    view->setReadOnly(true);
    // Unwrapped lines in a fixed-width font keep columns of the report aligned.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(view);
}

void QProfilingWidget::updateFrom(const orvel::base::BaseProfilingInterface* profiler)
{
    Show(profiler ? profiler->GetDebugText(0) : std::string());
}

void QProfilingWidget::updateFrom(const orvel::crossplatform::GpuProfilingInterface* profiler)
{
    Show(profiler ? profiler->GetDebugText(0) : std::string());
}

void QProfilingWidget::Show(const std::string& report)
{
    const QString text = QString::fromStdString(report);
    // Setting an equal text again would drop the reader's selection for nothing.
    if (text == view->toPlainText())
        return;
    // The report is replaced once a second: keep the reader's place.
    const int scroll = view->verticalScrollBar()->value();
    view->setPlainText(text);
    // setPlainText goes back to the top. If the new report is shorter, the scroll bar limits the
    // old value to its new range.
    view->verticalScrollBar()->setValue(scroll);
}

QString QProfilingWidget::text() const { return view->toPlainText(); }
