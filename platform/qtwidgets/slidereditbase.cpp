/*
 * Builds a row of four child widgets and turns their signals into calls on the derived class,
 * which holds the value. User input goes out through SliderPositionChosen, TextEntered and
 * DefaultRequested; what is to be shown comes back through SetSliderRange and ShowValue. Those two
 * raise `showing` while they work, so that a change made by code is not taken for one made by the
 * user.
 */
#include "platform/qtwidgets/slidereditbase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

QSliderEditBase::QSliderEditBase(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    label = new QLabel(this);
    label->setObjectName("title");
    label->setFixedWidth(labelWidthPixels);
    sliderControl = new QSlider(Qt::Horizontal, this);
    sliderControl->setObjectName("slider");
    sliderControl->setTracking(true);
    edit = new QLineEdit(this);
    edit->setObjectName("edit");
    edit->setMaximumWidth(90);
    button = new QPushButton(tr("Default"), this);
    button->setObjectName("defaultButton");
    button->setVisible(false);

    layout->addWidget(label);
    layout->addWidget(sliderControl, 1);
    layout->addWidget(edit);
    layout->addWidget(button);

    connect(sliderControl, &QSlider::valueChanged, this, [this](int position) {
        if (!showing)
            SliderPositionChosen(position);
    });
    connect(sliderControl, &QSlider::sliderPressed, this, &QSliderEditBase::sliderPressed);
    connect(sliderControl, &QSlider::sliderReleased, this, &QSliderEditBase::sliderReleased);
    connect(edit, &QLineEdit::editingFinished, this, [this] {
        if (edit->isReadOnly())
            return;
        // Writing the text back below cannot start this handler again, because QLineEdit::setText
        // does not emit editingFinished.
        const QString text = edit->text();
        TextEntered(text);
        // A text that changed nothing (or was refused) shows the value again.
        edit->setText(CurrentText());
    });
    connect(button, &QPushButton::clicked, this, [this] { DefaultRequested(); });
}

QSliderEditBase::~QSliderEditBase() = default;

QString QSliderEditBase::title() const { return label->text(); }

void QSliderEditBase::setTitle(const QString& text) { label->setText(text); }

void QSliderEditBase::setLabelWidth(int width)
{
    labelWidthPixels = width < 0 ? 0 : width;
    label->setFixedWidth(labelWidthPixels);
}

void QSliderEditBase::setShowDefaultButton(bool show)
{
    // The wish has its own field because QWidget::isVisible is also false while a parent is
    // hidden.
    defaultButtonShown = show;
    button->setVisible(show);
}

bool QSliderEditBase::isSliderDown() const { return sliderControl->isSliderDown(); }

void QSliderEditBase::ShowValue(int sliderPosition, const QString& text)
{
    showing = true;
    {
        const QSignalBlocker block(sliderControl);
        // QSlider clamps the position to its range: with 0 to 99 still set, a position of 500
        // would end up at 99.
        sliderControl->setValue(sliderPosition);
    }
    edit->setText(text);
    showing = false;
}

void QSliderEditBase::SetSliderRange(int minimum, int maximum)
{
    showing = true;
    {
        const QSignalBlocker block(sliderControl);
        // A range that excludes the current value makes QSlider move the value inside it;
        // unblocked, that would be emitted as valueChanged.
        sliderControl->setRange(minimum, maximum);
    }
    showing = false;
}

void QSliderEditBase::SetTextReadOnly(bool readOnly) { edit->setReadOnly(readOnly); }
