/*
 * Keeps an int in step with a slider and a text field. Slider moves, typed text, the default
 * button and setValue all end in Store, which limits the value, refreshes the display and emits
 * the signal on a change. In power-of-two mode the slider position is an exponent and not the
 * value, so Show and SliderPositionChosen must agree on that mapping.
 */
#include "platform/qtwidgets/qintslideredit.h"

#include <algorithm>
#include <cmath>
#include <limits>

QIntSliderEdit::QIntSliderEdit(QWidget* parent) : QSliderEditBase(parent) { Show(); }

void QIntSliderEdit::setValue(const QVariant& value)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || std::isnan(d))
        return;
    // Limited while still a double, because converting an out-of-range double to int is undefined.
    // Halves round away from zero: 2.5 becomes 3.
    const double limited = std::clamp(std::round(d), double(std::numeric_limits<int>::min()),
                                      double(std::numeric_limits<int>::max()));
    Store(int(limited));
}

void QIntSliderEdit::setMinimum(int minimum)
{
    lowest = minimum;
    // Moving the other bound along keeps lowest <= highest, which std::clamp requires.
    if (highest < lowest)
        highest = lowest;
    Store(current);
    Show();
}

void QIntSliderEdit::setMaximum(int maximum)
{
    highest = maximum;
    if (lowest > highest)
        lowest = highest;
    Store(current);
    Show();
}

void QIntSliderEdit::setDefaultValue(int value) { defaultInt = value; }

void QIntSliderEdit::setPowerOfTwo(bool on)
{
    powersOfTwo = on;
    Store(current);
    Show();
}

void QIntSliderEdit::setReadOnlyText(bool readOnly)
{
    textReadOnly = readOnly;
    SetTextReadOnly(readOnly);
}

void QIntSliderEdit::setEnums(const QStringList& list)
{
    names = list;
    Show();
}

QString QIntSliderEdit::textOf(int value) const
{
    // Names are indexed by the value itself, not by its distance from the minimum: with minimum 1,
    // the first value shows names[1].
    if (value >= 0 && value < names.size())
        return names[value];
    return QString::number(value);
}

bool QIntSliderEdit::PowerRange(int& lowestExponent, int& highestExponent) const
{
    if (highest < 1)
        return false;
    lowestExponent = 0;
    // Exponents stop at 30 because 1 << 31 does not fit an int. A range of 3 to 20 gives exponents
    // 2 to 4; 5 to 7 gives 3 and 2, which the final test rejects.
    while (lowestExponent < 30 && (1 << lowestExponent) < lowest)
        ++lowestExponent;
    highestExponent = 30;
    while (highestExponent > 0 && (1 << highestExponent) > highest)
        --highestExponent;
    return (1 << lowestExponent) >= lowest && (1 << lowestExponent) <= highest && lowestExponent <= highestExponent;
}

int QIntSliderEdit::Snap(int value) const
{
    int lo, hi;
    if (!powersOfTwo || !PowerRange(lo, hi))
        return value;
    // Zero and negatives have no logarithm and take the smallest power. For 100, log2 is about
    // 6.64, which rounds to 7 and gives 128, or 64 when the maximum is 100.
    const int exponent = value <= 0 ? lo : std::clamp(int(std::lround(std::log2(double(value)))), lo, hi);
    return 1 << exponent;
}

void QIntSliderEdit::Store(int value)
{
    value = std::clamp(Snap(std::clamp(value, lowest, highest)), lowest, highest);
    if (value == current)
    {
        // Refreshes even without a change: typing 250 with the value already at a maximum of 100
        // must put 100 back in the field.
        Show();
        return;
    }
    current = value;
    Show();
    emit valueChanged(QVariant(current));
}

void QIntSliderEdit::Show()
{
    int lo, hi;
    if (powersOfTwo && PowerRange(lo, hi))
    {
        SetSliderRange(lo, hi);
        const int exponent = current > 0 ? int(std::lround(std::log2(double(current)))) : lo;
        ShowValue(std::clamp(exponent, lo, hi), CurrentText());
    }
    else
    {
        SetSliderRange(lowest, highest);
        ShowValue(current, CurrentText());
    }
}

void QIntSliderEdit::SliderPositionChosen(int position)
{
    int lo, hi;
    if (powersOfTwo && PowerRange(lo, hi))
        Store(1 << std::clamp(position, lo, hi));
    else
        Store(position);
}

void QIntSliderEdit::TextEntered(const QString& text)
{
    const QString typed = text.trimmed();
    // An exact match goes first, so names differing only in case stay distinct. Names also win
    // over numbers: a name "2" at index 0 chooses 0.
    const int named = names.indexOf(typed);
    if (named >= 0)
    {
        Store(named);
        return;
    }
    for (int i = 0; i < names.size(); ++i)
    {
        if (names[i].compare(typed, Qt::CaseInsensitive) == 0)
        {
            Store(i);
            return;
        }
    }
    bool ok = false;
    const int number = typed.toInt(&ok);
    if (ok)
        Store(number);
}

// The default is limited and snapped here, when used, so it may be set before the range.
void QIntSliderEdit::DefaultRequested() { Store(defaultInt); }

QString QIntSliderEdit::CurrentText() const { return textOf(current); }
