#pragma once
// The values of the selected cloud keyframes (the cloud keyframe's named values, of either layer): the
// first selected keyframe is shown, and an edit applies to every selected one. A name in another unit
// ("windHeadingDegrees", "cloudWidthMetres") has a control of its own; a synonym finds its name's control.
//
// The form holds one more control that changes no data: the "rescale with width" check box, which the
// main window stores in its settings through getUi(). Settings key: "cloudKeyframeEditFilter".
#include "propertyeditwidget.h"

class QCheckBox;

class CloudKeyframeEditWidget : public PropertyEditWidget
{
    Q_OBJECT

public:
    // The controls the main window reaches.
    struct Ui
    {
        QCheckBox* rescaleWithWidth = nullptr;
    };

    explicit CloudKeyframeEditWidget(QWidget* parent = nullptr);
    Ui* getUi() { return &ui; }

protected:
    bool HasTarget() const override;

private:
    Ui ui;
};
