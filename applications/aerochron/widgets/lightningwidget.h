#pragma once
// The values of the selected storms (a storm's named values): the first selected storm is shown, and an
// edit applies to every selected one.
#include "propertyeditwidget.h"

class LightningWidget : public PropertyEditWidget
{
    Q_OBJECT

public:
    explicit LightningWidget(QWidget* parent = nullptr);

protected:
    bool HasTarget() const override;
};
