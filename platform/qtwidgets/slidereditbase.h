#pragma once
// What the two slider edits share: a title label of a set width, a horizontal slider, an edit field and a
// default button (hidden unless asked for), laid out in one row.
//
// The derived class owns the value and its range. It tells the base what to show (ShowValue) and hears
// from it what the user did: a slider position (SliderPositionChosen), a text typed and confirmed
// (TextEntered) or the default button (DefaultRequested). The slider's press and release are passed on as
// signals, so that a caller can treat one drag as one edit.
#include <QVariant>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class QSliderEditBase : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(int labelWidth READ labelWidth WRITE setLabelWidth)
    Q_PROPERTY(bool showDefaultButton READ showDefaultButton WRITE setShowDefaultButton)

public:
    // The width of the title label at first, in pixels.
    static constexpr int kDefaultLabelWidth = 100;

    explicit QSliderEditBase(QWidget* parent = nullptr);
    ~QSliderEditBase() override;

    QString title() const;
    void setTitle(const QString& title);
    int labelWidth() const { return labelWidthPixels; }
    // Widths below 0 count as 0.
    void setLabelWidth(int width);
    bool showDefaultButton() const { return defaultButtonShown; }
    void setShowDefaultButton(bool show);

    // True while the user holds the slider's handle down.
    bool isSliderDown() const;

    // The parts, for layouts and tests.
    QLabel* titleLabel() const { return label; }
    QSlider* slider() const { return sliderControl; }
    QLineEdit* lineEdit() const { return edit; }
    QPushButton* defaultButton() const { return button; }

signals:
    // The value changed (the QVariant holds the edit's own type: float or int).
    void valueChanged(const QVariant& value);
    // The user pressed and released the slider's handle.
    void sliderPressed();
    void sliderReleased();

protected:
    // Shows a value: the slider's position (the range must be set first) and the edit field's text.
    // Emits nothing.
    void ShowValue(int sliderPosition, const QString& text);
    void SetSliderRange(int minimum, int maximum);
    void SetTextReadOnly(bool readOnly);

    virtual void SliderPositionChosen(int position) = 0;
    virtual void TextEntered(const QString& text) = 0;
    virtual void DefaultRequested() = 0;
    // The text that the edit field shows for the current value.
    virtual QString CurrentText() const = 0;

private:
    QLabel* label = nullptr;
    QSlider* sliderControl = nullptr;
    QLineEdit* edit = nullptr;
    QPushButton* button = nullptr;
    int labelWidthPixels = kDefaultLabelWidth;
    bool defaultButtonShown = false;
    bool showing = false;
};
