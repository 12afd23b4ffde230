#pragma once
// The settings of one cloud layer: the cloud keyframer's auto-properties, each with its help text and,
// where the keyframer declares one, its range. setIndex chooses the layer (0 volumetric, 1 2D; negative:
// none) among the time line's keyframers. After an edit it also emits updateCloudKeyframeControls.
// Settings key: "cloudLayerEditFilter".
#include "propertyeditwidget.h"

namespace orvel::clouds
{
class CloudKeyframer;
}

class CloudLayerEditWidget : public PropertyEditWidget
{
    Q_OBJECT

public:
    explicit CloudLayerEditWidget(QWidget* parent = nullptr);

    void setIndex(int layer);
    int index() const { return layer; }
    // The keyframer being edited, or null.
    orvel::clouds::CloudKeyframer* keyframer() const;

signals:
    void updateCloudKeyframeControls();

protected:
    bool HasTarget() const override;
    void AfterEdit() override;

private:
    template <typename T, typename R, typename Get, typename Set>
    void AddProperty(const char* name, const char* help, const R& declaredRange, Get get, Set set);

    int layer = -1;
};
