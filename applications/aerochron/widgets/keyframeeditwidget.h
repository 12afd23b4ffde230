#pragma once
// The values of the selected sky keyframes (the sky keyframe's named values): the first selected keyframe
// is shown, and an edit applies to every selected one. Settings key: "keyframeEditFilter".
#include "propertyeditwidget.h"

class KeyframeEditWidget : public PropertyEditWidget
{
    Q_OBJECT

public:
    explicit KeyframeEditWidget(QWidget* parent = nullptr);

protected:
    bool HasTarget() const override;
};
