/*
 * Maps a float onto a slider with a fixed number of steps and a text field. PositionOf and ValueAt
 * are inverses up to rounding and must use the same scale. Every change of the value passes
 * through Store, while typed or set values keep their precision and are not rounded to a slider
 * step.
 */
#include "platform/qtwidgets/qslideredit.h"

#include <algorithm>
#include <cmath>

QSliderEdit::QSliderEdit(QWidget* parent) : QSliderEditBase(parent)
{
    SetSliderRange(0, kSliderSteps);
    Show();
}

void QSliderEdit::setValue(const QVariant& value)
{
    bool ok = false;
    const float f = value.toFloat(&ok);
    if (ok)
        Store(f);
}

void QSliderEdit::setMinimum(double minimum)
{
    // A NaN bound would make every later comparison false and so disable the clamping.
    if (std::isnan(minimum))
        return;
    lowest = float(minimum);
    if (highest < lowest)
        highest = lowest;
    Store(current);
    Show();
}

void QSliderEdit::setMaximum(double maximum)
{
    if (std::isnan(maximum))
        return;
    highest = float(maximum);
    if (lowest > highest)
        lowest = highest;
    Store(current);
    Show();
}

void QSliderEdit::setDefaultValue(double value)
{
    if (!std::isnan(value))
        defaultFloat = float(value);
}

void QSliderEdit::setLogarithmic(bool logarithmic)
{
    logScale = logarithmic;
    // Only the slider position moves; the value stays, so nothing is emitted.
    Show();
}

bool QSliderEdit::UsesLogScale() const { return logScale && lowest > 0.0f && highest > lowest; }

int QSliderEdit::PositionOf(float value) const
{
    // An empty range would divide by zero below.
    if (!(highest > lowest))
        return 0;
    double fraction;
    // In a range of 0.1 to 10, value 1 sits at step 500 on the logarithmic scale and at 91 on the
    // linear one.
    if (UsesLogScale())
        fraction = std::log(double(value) / lowest) / std::log(double(highest) / lowest);
    else
        fraction = (double(value) - lowest) / (double(highest) - lowest);
    return int(std::lround(std::clamp(fraction, 0.0, 1.0) * kSliderSteps));
}

float QSliderEdit::ValueAt(int position) const
{
    const double fraction = double(position) / kSliderSteps;
    // Step 750 of the range 0.1 to 10 gives about 3.16 here and 7.525 linearly.
    if (UsesLogScale())
        return float(lowest * std::pow(double(highest) / lowest, fraction));
    return float(lowest + (double(highest) - lowest) * fraction);
}

void QSliderEdit::Store(float value)
{
    if (std::isnan(value))
        return;
    if (value < lowest)
        value = lowest;
    if (value > highest)
        value = highest;
    if (value == current)
    {
        // Replaces typed text that was clamped back to the current value.
        Show();
        return;
    }
    current = value;
    Show();
    emit valueChanged(QVariant(current));
}

void QSliderEdit::Show() { ShowValue(PositionOf(current), CurrentText()); }

void QSliderEdit::SliderPositionChosen(int position) { Store(ValueAt(position)); }

void QSliderEdit::TextEntered(const QString& text)
{
    bool ok = false;
    const float f = text.trimmed().toFloat(&ok);
    if (ok)
        Store(f);
}

void QSliderEdit::DefaultRequested() { Store(defaultFloat); }

// Six significant digits are shown, so 0.123456789 reads 0.123457 while the stored float keeps
// more.
QString QSliderEdit::CurrentText() const { return QString::number(double(current), 'g', 6); }
