#pragma once
// An int value edited with a titled slider and an edit field; optionally in powers of two, with a text
// the user cannot type into, a default button and names for the values.
//
//   auto* force = new QIntSliderEdit(parent);
//   force->setTitle("Force Resolution");
//   force->setMaximum(4);
//   force->setShowDefaultButton(true);
//   force->setReadOnlyText(true);
//   force->setEnums({"NONE", "1920x1080", "2402x1461", "2560x1600", "3840x2160"});
//   int level = force->value().toInt();
//
// Values are clamped into [minimum, maximum]. With powers of two every value is the power of two nearest
// to what was asked (on a logarithmic scale) inside the range, and the slider steps from one power to the
// next; a range that holds no power of two leaves the values as they are. Enumeration names: value i shows
// names[i] when the list has one, its number otherwise; a typed name chooses its value. valueChanged is
// emitted for every change of the value, whether the user or setValue made it, and not when the value stays
// the same; changing the range or the power-of-two flag may change (and so emit) the value.
#include "platform/qtwidgets/slidereditbase.h"

#include <QStringList>

class QIntSliderEdit : public QSliderEditBase
{
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int defaultValue READ defaultValue WRITE setDefaultValue)
    Q_PROPERTY(QVariant value READ value WRITE setValue USER true)
    Q_PROPERTY(bool powerOfTwo READ powerOfTwo WRITE setPowerOfTwo)
    Q_PROPERTY(bool readOnlyText READ readOnlyText WRITE setReadOnlyText)
    Q_PROPERTY(QStringList enums READ enums WRITE setEnums)

public:
    explicit QIntSliderEdit(QWidget* parent = nullptr);

    // The value as a QVariant holding an int.
    QVariant value() const { return QVariant(current); }
    int intValue() const { return current; }
    // A QVariant that converts to a number (a float is rounded to the nearest int).
    void setValue(const QVariant& value);

    int minimum() const { return lowest; }
    void setMinimum(int minimum);
    int maximum() const { return highest; }
    void setMaximum(int maximum);
    int defaultValue() const { return defaultInt; }
    void setDefaultValue(int value);
    bool powerOfTwo() const { return powersOfTwo; }
    void setPowerOfTwo(bool on);
    bool readOnlyText() const { return textReadOnly; }
    void setReadOnlyText(bool readOnly);
    QStringList enums() const { return names; }
    void setEnums(const QStringList& names);

    // The text shown for a value: its name, or its number.
    QString textOf(int value) const;

protected:
    void SliderPositionChosen(int position) override;
    void TextEntered(const QString& text) override;
    void DefaultRequested() override;
    QString CurrentText() const override;

private:
    // The exponents of the powers of two inside the range; false when there is none.
    bool PowerRange(int& lowestExponent, int& highestExponent) const;
    int Snap(int value) const;
    void Store(int value);
    void Show();

    int lowest = 0;
    int highest = 100;
    int defaultInt = 0;
    int current = 0;
    bool powersOfTwo = false;
    bool textReadOnly = false;
    QStringList names;
};
