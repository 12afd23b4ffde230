#pragma once
// Shows the text report of a profiling interface, CPU or GPU, as of the call of updateFrom.
#include <QWidget>

class QPlainTextEdit;

namespace orvel::base
{
class BaseProfilingInterface;
}
namespace orvel::crossplatform
{
class GpuProfilingInterface;
}

class QProfilingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QProfilingWidget(QWidget* parent = nullptr);

    // The interface's plain-text report; null shows nothing.
    void updateFrom(const orvel::base::BaseProfilingInterface* profiler);
    void updateFrom(const orvel::crossplatform::GpuProfilingInterface* profiler);
    QString text() const;

private:
    void Show(const std::string& report);

    QPlainTextEdit* view = nullptr;
};
