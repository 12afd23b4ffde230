#pragma once
// A float value edited with a titled slider and an edit field, on a linear or logarithmic scale.
//
//   auto* brightness = new QSliderEdit(parent);
//   brightness->setTitle("Sky Brightness");
//   brightness->setMinimum(0.1);
//   brightness->setMaximum(10.0);
//   brightness->setDefaultValue(1.0);
//   brightness->setValue(1);              // any QVariant that converts to a number
//   brightness->setLogarithmic(true);
//   float b = brightness->value().toFloat();
//
// Values are clamped into [minimum, maximum]; a value that is not a number is refused. valueChanged is
// emitted for every change of the value, whether the user or setValue made it, and not when the value stays
// the same. Changing the range clamps the value (and so may emit). Setting the minimum above the maximum
// raises the maximum with it, and the other way round. The logarithmic scale needs a minimum above 0;
// below that the slider is linear.
#include "platform/qtwidgets/slidereditbase.h"

class QSliderEdit : public QSliderEditBase
{
    Q_OBJECT
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(double defaultValue READ defaultValue WRITE setDefaultValue)
    Q_PROPERTY(QVariant value READ value WRITE setValue USER true)
    Q_PROPERTY(bool logarithmic READ logarithmic WRITE setLogarithmic)

public:
    // Slider positions from the minimum to the maximum.
    static constexpr int kSliderSteps = 1000;

    explicit QSliderEdit(QWidget* parent = nullptr);

    // The value as a QVariant holding a float.
    QVariant value() const { return QVariant(current); }
    float floatValue() const { return current; }
    void setValue(const QVariant& value);

    double minimum() const { return lowest; }
    void setMinimum(double minimum);
    double maximum() const { return highest; }
    void setMaximum(double maximum);
    // The value the default button sets (clamped into the range when it is used).
    double defaultValue() const { return defaultFloat; }
    void setDefaultValue(double value);
    bool logarithmic() const { return logScale; }
    void setLogarithmic(bool logarithmic);

protected:
    void SliderPositionChosen(int position) override;
    void TextEntered(const QString& text) override;
    void DefaultRequested() override;
    QString CurrentText() const override;

private:
    bool UsesLogScale() const;
    int PositionOf(float value) const;
    float ValueAt(int position) const;
    // Clamps and stores; emits valueChanged when the stored value changed.
    void Store(float value);
    void Show();

    float lowest = 0.0f;
    float highest = 1.0f;
    float defaultFloat = 0.0f;
    float current = 0.0f;
    bool logScale = false;
};
